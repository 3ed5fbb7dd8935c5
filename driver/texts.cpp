#include "driver/texts.h"

#include "driver/charset.h"

namespace {

constexpr std::size_t text_capacity = 192;

struct text {
  const char* unicode;  // UTF-8
  char converted[text_capacity];
};

// Indexed by error_kind.
text kind_texts[] = {
    {"", {}},                                                // EConvertError: see conversion_text
    {"D\u00e9bordement en virgule flottante", {}},           // EOverflow
    {"Op\u00e9ration en virgule flottante incorrecte", {}},  // EInvalidOp
    {"", {}},                                                // EInOutError: see output_errors
    {"Frappe de Contr\u00f4le-C", {}},                       // EControlC
    {"Frappes de la touche de sortie", {}},                  // EQuit
    {"Division par z\u00e9ro", {}},                          // EDivByZero
    {"Division par z\u00e9ro en virgule flottante", {}},     // EZeroDivide
    {"D\u00e9bordement inf\u00e9rieur flottant", {}},        // EUnderflow
    {"Instruction privil\u00e9gi\u00e9e", {}},               // EPrivilege
    {"D\u00e9bordement de pile", {}},                        // EStackOverflow
    {"", {}},                                                // EAccessViolation: see access_violation
};

struct output_error {
  int number;
  text message;
};

output_error output_errors[] = {
    {2, {"Fichier introuvable", {}}},
    {3, {"Nom de fichier incorrect", {}}},
    {4, {"Trop de fichiers ouverts", {}}},
    {5, {"Acc\u00e8s au fichier refus\u00e9", {}}},
    {100, {"Lecture au-del\u00e0 de la fin de fichier", {}}},
    {101, {"Disque plein", {}}},
    {106, {"Saisie num\u00e9rique incorrecte", {}}},
};

text format = {"Exception %s dans le module %s dans %p.\n%s%s\n", {}};
text conversion = {"'%s' n'est pas une valeur en virgule flottante correcte", {}};
text io_format = {"Erreur E/S %d", {}};
text access_violation = {
    "Violation d'acc\u00e8s \u00e0 l'adresse %p, acc\u00e8s \u00e0 l'adresse %p en cours", {}};

void load(text& t) { to_locale_charset(t.unicode, t.converted, sizeof t.converted); }

}  // namespace

void load_startup_texts() {
  for (text& t : kind_texts) load(t);
  for (output_error& e : output_errors) load(e.message);
}

void load_late_texts() {
  load(format);
  load(conversion);
  load(io_format);
  load(access_violation);
}

const char* kind_text(error_kind kind) {
  return kind_texts[static_cast<int>(kind)].converted;
}

const char* output_error_text(int error_number) {
  for (const output_error& e : output_errors)
    if (e.number == error_number) return e.message.converted;
  return nullptr;
}

const char* report_format() { return format.converted; }
const char* conversion_format() { return conversion.converted; }
const char* output_error_format() { return io_format.converted; }
const char* access_violation_format() { return access_violation.converted; }
