#include "options.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <type_traits>

#include "escape.h"

const char usage_text[] =
    "Usage: acidline-meter --link PATH [options] [-- COMMAND [ARG...]]\n"
    "Simulates a PHM210 pH meter on a pseudo-terminal reachable at PATH.\n"
    "\n"
    "  --link PATH        make the terminal reachable at PATH (required)\n"
    "  --ph V             pH reading (default 7.01)\n"
    "  --mv V             millivolt reading (default 12.5)\n"
    "  --temp V           temperature in degrees C (default 25)\n"
    "  --drift            let the readings wander slowly\n"
    "  --delay MS         answer MS milliseconds after the query (default 0)\n"
    "  --fault KIND       none, silent, late, short, garbage, nul, split or random\n"
    "  --late-ms MS       when a late answer comes (default 200)\n"
    "  --short-len N      bytes a short answer keeps (default 3)\n"
    "  --split-ms MS      gap between the halves of a split answer (default 150)\n"
    "  --seed N           make --fault random and garbage repeatable\n"
    "  --reply BYTES      answer every query with BYTES (escapes \\r \\n \\t \\0 \\\\ \\\" \\xHH)\n"
    "  --pending BYTES    put BYTES on the line before serving\n"
    "  --trace FILE       append the traffic to FILE\n"
    "  --quiet            no start-up message\n"
    "  --help             show this help\n"
    "  --version          show the version\n"
    "\n"
    "With -- COMMAND, runs COMMAND once the line is ready and exits with its status;\n"
    "otherwise serves until SIGTERM or SIGINT.\n";

namespace {

bool to_double(std::string_view text, double& out) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

template <typename Int>
bool to_unsigned(std::string_view text, Int& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  if constexpr (std::is_signed_v<Int>) return out >= 0;
  return true;
}

Parsed failure(std::string message) {
  Parsed parsed;
  parsed.action = Action::usage_error;
  parsed.error = std::move(message);
  return parsed;
}

}  // namespace

Parsed parse_options(const std::vector<std::string>& args) {
  Parsed parsed;
  Options& o = parsed.options;
  bool have_link = false;

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inline_value;
    if (name == "--") {
      o.command.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      if (o.command.empty()) return failure("-- needs a command after it");
      break;
    }
    if (auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      inline_value = name.substr(eq + 1);
      name.resize(eq);
    }

    auto flag = [&](bool& target) {
      if (inline_value) return false;
      target = true;
      return true;
    };
    // The option's value, from "--name=value" or the next word.
    std::optional<std::string> value;
    auto take = [&]() -> bool {
      if (inline_value) {
        value = inline_value;
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return false;
      }
      return true;
    };

    if (name == "--help") return Parsed{Action::help, {}, {}};
    if (name == "--version") return Parsed{Action::version, {}, {}};
    if (name == "--drift" || name == "--quiet") {
      if (!flag(name == "--drift" ? o.drift : o.quiet))
        return failure(name + " takes no value");
      continue;
    }

    static const char* const with_value[] = {
        "--link", "--ph", "--mv", "--temp", "--delay", "--fault", "--late-ms", "--short-len",
        "--split-ms", "--seed", "--reply", "--pending", "--trace"};
    bool known = false;
    for (const char* candidate : with_value) known = known || name == candidate;
    if (!known && name.rfind("-", 0) != 0)
      return failure("unexpected argument '" + args[i] + "' (a command goes after --)");
    if (!known) return failure("unknown option '" + args[i] + "'");
    if (!take()) return failure(name + " needs a value");
    const std::string& v = *value;
    auto bad = [&](std::string_view what) {
      return failure("bad value '" + v + "' for " + name + " (" + std::string(what) + ")");
    };

    if (name == "--link") {
      if (v.empty()) return bad("a path");
      o.link = v;
      have_link = true;
    } else if (name == "--ph" || name == "--mv" || name == "--temp") {
      double& target = name == "--ph" ? o.ph : name == "--mv" ? o.mv : o.temp;
      if (!to_double(v, target)) return bad("a number");
    } else if (name == "--delay" || name == "--late-ms" || name == "--split-ms") {
      int& target = name == "--delay"     ? o.timing.delay_ms
                    : name == "--late-ms" ? o.timing.late_ms
                                          : o.timing.split_ms;
      if (!to_unsigned(v, target)) return bad("milliseconds, 0 or more");
    } else if (name == "--short-len") {
      if (!to_unsigned(v, o.timing.short_len)) return bad("a byte count");
    } else if (name == "--seed") {
      std::uint64_t seed = 0;
      if (!to_unsigned(v, seed)) return bad("a whole number");
      o.seed = seed;
    } else if (name == "--fault") {
      auto fault = parse_fault(v);
      if (!fault) return bad("none, silent, late, short, garbage, nul, split or random");
      o.fault = *fault;
    } else if (name == "--reply" || name == "--pending") {
      std::string why;
      auto bytes = decode_escapes(v, &why);
      if (!bytes) return bad(why);
      (name == "--reply" ? o.reply : o.pending) = *bytes;
    } else if (name == "--trace") {
      if (v.empty()) return bad("a file name");
      o.trace = v;
    }
  }
  if (!have_link) return failure("--link PATH is required");
  return parsed;
}
