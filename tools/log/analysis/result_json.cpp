#include "tools/log/analysis/result_json.h"

#include <cmath>

using nlohmann::json;

namespace {

template <typename T>
json optional_number(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}

json number(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

const char* sample_name(Sample s) { return s == Sample::acid ? "acid" : "base"; }

json value_json(const std::optional<measured_value>& m) {
  if (!m) return nullptr;
  json budget = json::array();
  for (const budget_term& t : m->budget)
    budget.push_back({{"name", t.name},
                      {"how", t.how},
                      {"value", number(t.value)},
                      {"unit", t.unit},
                      {"standard_uncertainty", number(t.standard_uncertainty)},
                      {"sensitivity", number(t.sensitivity)},
                      {"contribution", number(t.contribution)}});
  return {{"value", number(m->value)},
          {"standard_uncertainty", number(m->standard_uncertainty)},
          {"expanded_uncertainty", number(m->expanded_uncertainty)},
          {"k", m->k},
          {"unit", m->unit},
          {"budget", budget}};
}

json run_json(const titer_run& r) {
  return {{"concentration_mol_L", number(r.concentration)},
          {"standard_uncertainty", number(r.standard_uncertainty)},
          {"burette_contribution", number(r.burette_contribution)},
          {"volume_mL", number(r.volume)},
          {"standard", r.standard},
          {"standard_mass_g", number(r.mass)},
          {"ended", r.ended}};
}

double get_number(const json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_number() ? it->get<double>() : NAN;
}

}  // namespace

json method_json(const titration_method& m) {
  return {{"sample", m.sample ? json(sample_name(*m.sample)) : json(nullptr)},
          {"sample-volume", optional_number(m.sample_volume)},
          {"sample-mass", optional_number(m.sample_mass)},
          {"molar-mass", optional_number(m.molar_mass)},
          {"titrant-conc", optional_number(m.titrant_conc)},
          {"titrant-uncertainty", m.titrant_uncertainty},
          {"titrant", m.titrant.empty() ? json(nullptr) : json(m.titrant)},
          {"protons", optional_number(m.protons)},
          {"sample-id", m.sample_id.empty() ? json(nullptr) : json(m.sample_id)},
          {"blank", m.blank},
          {"burette-tolerance", m.burette_tolerance},
          {"pipette-tolerance", m.pipette_tolerance},
          {"fit-offset", m.fit_offset}};
}

json result_json(const titration_result& r) {
  json endpoints = json::array();
  for (const endpoint& e : r.endpoints)
    endpoints.push_back({{"method", e.method},
                         {"volume_mL", number(e.volume)},
                         {"uncertainty_mL", number(e.uncertainty)},
                         {"detail", e.detail}});
  json pka = json::array();
  for (std::size_t j = 0; j < r.fit.pka.size(); ++j)
    pka.push_back({{"value", number(r.fit.pka[j])}, {"se", number(r.fit.pka_se[j])}});
  json derivative = json::array();
  for (const equivalence_point& e : r.derivative.equivalences)
    derivative.push_back({{"volume_mL", number(e.volume)},
                          {"pH", number(e.ph)},
                          {"second_derivative_mL", number(e.volume_check)},
                          {"half_volume_mL", number(e.half_volume)},
                          {"half_pH", number(e.half_ph)},
                          {"points_in_jump", e.points_in_jump}});
  json gran = nullptr;
  if (r.gran.found)
    gran = {{"volume_mL", number(r.gran.volume)}, {"uncertainty_mL", number(r.gran.uncertainty)},
            {"r2", number(r.gran.r2)},            {"points", r.gran.points},
            {"from_mL", number(r.gran.from)},     {"to_mL", number(r.gran.to)}};
  json fit = {{"converged", r.fit.converged}, {"points", r.fit.points}};
  if (r.fit.converged) {
    fit["residual_sd_pH"] = number(r.fit.residual_sd);
    fit["sample_conc_mol_L"] = {{"value", number(r.fit.sample_conc)}, {"se", number(r.fit.sample_conc_se)}};
    fit["volume_mL"] = {{"value", number(r.fit.volume)}, {"se", number(r.fit.volume_se)}};
    fit["offset_pH"] = r.setup.offset ? json{{"value", number(r.fit.offset)}, {"se", number(r.fit.offset_se)}}
                                      : json(nullptr);
    fit["residuals_pH"] = r.fit.residuals;
    fit["assumed_sample_volume_mL"] = r.method.sample_volume ? json(nullptr) : json(r.setup.sample_volume);
    fit["assumed_titrant_conc_mol_L"] = r.method.titrant_conc ? json(nullptr) : json(r.setup.titrant_conc);
  } else {
    fit["residual_sd_pH"] = nullptr;
    fit["why"] = r.fit.why;
  }
  json titrant = {{"name", r.method.titrant.empty() ? json(nullptr) : json(r.method.titrant)},
                  {"concentration_mol_L", optional_number(r.method.titrant_conc)},
                  {"standard_uncertainty", r.method.titrant_uncertainty},
                  {"source", r.method.titrant_source.empty() ? json("given") : json(r.method.titrant_source)}};
  return {{"sample_id", r.method.sample_id.empty() ? json(nullptr) : json(r.method.sample_id)},
          {"sample", sample_name(r.sample)},
          {"protons", r.protons},
          {"points", r.points},
          {"method", method_json(r.method)},
          {"titrant", titrant},
          {"endpoints", endpoints},
          {"result_method", r.result_method.empty() ? json(nullptr) : json(r.result_method)},
          {"derivative", derivative},
          {"gran", gran},
          {"pKa", pka},
          {"concentration_mol_L", value_json(r.concentration)},
          {"amount_mmol", value_json(r.amount)},
          {"purity_percent", value_json(r.purity)},
          {"fit", fit},
          {"warnings", r.warnings}};
}

json titer_json(const titer& t, const std::string& titrant, const titer_run& run, const titration_result& analysis) {
  json runs = json::array();
  for (const titer_run& r : t.runs) runs.push_back(run_json(r));
  return {{"titrant", titrant},
          {"run", run_json(run)},
          {"runs", runs},
          {"mean", number(t.mean)},
          {"sd", number(t.sd)},
          {"rsd", number(t.rsd)},
          {"concentration_mol_L", {{"value", number(t.mean)}, {"standard_uncertainty", number(t.standard_uncertainty)}}},
          {"analysis", result_json(analysis)}};
}

std::vector<titer_run> titer_runs(const json& result) {
  std::vector<titer_run> runs;
  const auto it = result.find("runs");
  if (it == result.end() || !it->is_array()) return runs;
  for (const json& r : *it) {
    if (!r.is_object()) continue;
    titer_run run;
    run.concentration = get_number(r, "concentration_mol_L");
    run.standard_uncertainty = get_number(r, "standard_uncertainty");
    run.burette_contribution = get_number(r, "burette_contribution");
    run.volume = get_number(r, "volume_mL");
    run.mass = get_number(r, "standard_mass_g");
    if (r.contains("standard") && r["standard"].is_string()) run.standard = r["standard"].get<std::string>();
    if (r.contains("ended") && r["ended"].is_string()) run.ended = r["ended"].get<std::string>();
    if (std::isfinite(run.concentration) && run.concentration > 0) runs.push_back(run);
  }
  return runs;
}

std::optional<titer_value> titer_concentration(const json& result) {
  const auto it = result.find("concentration_mol_L");
  if (it == result.end() || !it->is_object()) return std::nullopt;
  titer_value v;
  v.concentration = get_number(*it, "value");
  v.standard_uncertainty = get_number(*it, "standard_uncertainty");
  if (!std::isfinite(v.concentration) || !(v.concentration > 0)) return std::nullopt;
  if (!std::isfinite(v.standard_uncertainty) || v.standard_uncertainty < 0) v.standard_uncertainty = 0;
  const auto runs = result.find("runs");
  v.runs = runs != result.end() && runs->is_array() ? static_cast<int>(runs->size()) : 1;
  return v;
}
