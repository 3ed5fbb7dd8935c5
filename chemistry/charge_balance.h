#pragma once

#include <cstddef>
#include <vector>

// The chemistry of a titration in the beaker: a sample of acid (or base)
// of given concentration and volume, with a strong base (or strong acid) of
// given concentration added to it. Pure functions, no activity corrections.

enum class Sample { acid, base };

struct Titration {
  Sample sample = Sample::acid;  // the titrant is the other kind: NaOH or HCl
  double sample_conc = 0.100;    // mol/L
  double sample_volume = 25.00;  // mL
  double titrant_conc = 0.100;   // mol/L
  // The stepwise pKa values of the acid, or of the base's conjugate acid
  // (pKa1 for the fully protonated form first). Empty: a strong, monoprotic
  // acid or base.
  std::vector<double> pka;
};

inline constexpr std::size_t max_pka_count = 3;

// The pH of the beaker once added_ml of titrant is in it: the root of the
// charge balance, found by bisection to 1e-9 pH. The pH lies in
// [-2, 16] (far beyond the water's own range, so that concentrated samples
// are not cut off).
double titration_ph(const Titration& titration, double added_ml);

// The volume of titrant (mL) at which the beaker reaches this pH: the
// charge balance is linear in the volume added, so it gives the volume in
// closed form where the pH needs a search. It is what makes a fit of a
// whole curve fast. Negative or non-finite where no volume of titrant
// reaches the pH (before the start, or beyond what the titrant can give).
double titration_volume(const Titration& titration, double ph);

