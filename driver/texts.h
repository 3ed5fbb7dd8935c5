#pragma once

#include "driver/report.h"

// The report's texts, held as Unicode and converted to the locale's
// character set before any error can arise, so that a signal handler finds
// them ready: it must not convert, allocate or take a lock.

// In the locale as taken from the environment: the texts of the signal
// table (all but the access violation) and the fixed output-error texts.
void load_startup_texts();
// After a plain-ASCII locale has switched its character type to "en_US":
// the report format, the conversion text, "Erreur E/S %d" and the
// access-violation text.
void load_late_texts();

const char* kind_text(error_kind kind);       // "" for the kinds without a fixed text
const char* output_error_text(int error_number);  // nullptr when the number has no fixed text
const char* report_format();                  // "Exception %s dans le module %s dans %p.\n%s%s\n"
const char* conversion_format();              // "'%s' n'est pas une valeur ..."
const char* output_error_format();            // "Erreur E/S %d"
const char* access_violation_format();        // "Violation d'acces ... %p ... %p ..."
