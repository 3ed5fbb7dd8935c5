#include "driver/fpenv.h"

#include <cfenv>
#include <fpu_control.h>

void set_floating_point_environment() {
  // Enabling a trap with its flag already raised would fire at once.
  feclearexcept(FE_ALL_EXCEPT);
  fesetround(FE_TONEAREST);
  fpu_control_t cw;
  _FPU_GETCW(cw);
  cw = static_cast<fpu_control_t>((cw & ~(_FPU_EXTENDED | _FPU_RC_ZERO)) | _FPU_EXTENDED |
                                  _FPU_RC_NEAREST);
  _FPU_SETCW(cw);
  feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
}
