#include "charge_balance.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <cmath>

namespace {

constexpr double kw = 1e-14;
constexpr double low_ph = -2.0;
constexpr double high_ph = 16.0;

// The mean number of protons the acid has lost at this pH, from the usual
// alpha fractions: species j (j protons lost) weighs 10^(-(n-j) pH - pKa1 -
// ... - pKaj). The weights are taken as powers of ten relative to the
// largest, so no term under- or overflows whatever the pH and pKa values.
double protons_lost(const std::vector<double>& pka, double ph) {
  const std::size_t n = pka.size();
  // The weights live on the stack, sized for the most pKa values a model
  // takes; more would run past them.
  if (n > max_pka_count) throw std::length_error("a titration model takes at most 3 pKa values");
  std::array<double, max_pka_count + 1> log_weight{};
  double sum_pka = 0.0;
  for (std::size_t j = 0; j <= n; ++j) {
    if (j > 0) sum_pka += pka[j - 1];
    log_weight[j] = -static_cast<double>(n - j) * ph - sum_pka;
  }
  double top = *std::max_element(log_weight.begin(), log_weight.begin() + static_cast<long>(n + 1));
  double total = 0.0, lost = 0.0;
  for (std::size_t j = 0; j <= n; ++j) {
    double w = std::pow(10.0, log_weight[j] - top);
    total += w;
    lost += static_cast<double>(j) * w;
  }
  return lost / total;
}

// The net positive charge in mol/L at this pH; it falls as the pH rises,
// so the balance has exactly one root.
double net_charge(const Titration& t, double added_ml, double ph) {
  const double total_ml = t.sample_volume + added_ml;
  const double sample = t.sample_conc * t.sample_volume / total_ml;
  const double titrant = t.titrant_conc * added_ml / total_ml;
  const double h = std::pow(10.0, -ph);
  const double oh = kw / h;
  const auto n = static_cast<double>(t.pka.size());
  if (t.sample == Sample::acid) {
    // [Na+] + [H+] = [OH-] + the acid's negative charge.
    double charge = t.pka.empty() ? sample : sample * protons_lost(t.pka, ph);
    return titrant + h - oh - charge;
  }
  // [H+] + the base's protonated forms' positive charge = [OH-] + [Cl-].
  double charge = t.pka.empty() ? sample : sample * (n - protons_lost(t.pka, ph));
  return h + charge - oh - titrant;
}

}  // namespace

double titration_ph(const Titration& t, double added_ml) {
  added_ml = std::max(added_ml, 0.0);
  double low = low_ph, high = high_ph;
  // Root beyond the bracket: the nearer end.
  if (net_charge(t, added_ml, low) <= 0.0) return low;
  if (net_charge(t, added_ml, high) >= 0.0) return high;
  while (high - low > 1e-9) {
    double mid = 0.5 * (low + high);
    (net_charge(t, added_ml, mid) > 0.0 ? low : high) = mid;
  }
  return 0.5 * (low + high);
}

double titration_volume(const Titration& t, double ph) {
  const double h = std::pow(10.0, -ph);
  const double oh = kw / h;
  const double v0 = t.sample_volume;
  const auto n = static_cast<double>(t.pka.size());
  // net_charge(V) * (V0 + V) is a + b V; its root is -a / b.
  if (t.sample == Sample::acid) {
    const double bound = t.pka.empty() ? 1.0 : protons_lost(t.pka, ph);
    return v0 * (t.sample_conc * bound - (h - oh)) / (t.titrant_conc + h - oh);
  }
  const double bound = t.pka.empty() ? 1.0 : n - protons_lost(t.pka, ph);
  return v0 * (t.sample_conc * bound + h - oh) / (t.titrant_conc - h + oh);
}

