#include "host/waits.h"

#include <charconv>
#include <cstdlib>

namespace waits {

namespace {

bool positive(std::string_view v, long long& out) {
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  return ec == std::errc() && end == v.data() + v.size() && out > 0;
}

void apply(Waits& w, std::string_view name, long long v) {
  struct Named {
    std::string_view name;
    ms Waits::*field;
  };
  static constexpr Named kNamed[] = {
      {"watchPoll", &Waits::watchPoll},         {"hung", &Waits::hung},
      {"silent", &Waits::silent},               {"silentKillGap", &Waits::silentKillGap},
      {"changeGrace", &Waits::changeGrace},     {"quickSeenWithin", &Waits::quickSeenWithin},
      {"quickLaunchWithin", &Waits::quickLaunchWithin}, {"bindRetry", &Waits::bindRetry},
  };
  if (name == "neverSeen") {
    if (v < 1'000'000) w.neverSeenPolls = static_cast<int>(v);
    return;
  }
  for (const Named& n : kNamed) {
    if (n.name == name) w.*n.field = ms(v);
  }
}

}  // namespace

Waits parse(std::string_view list) {
  Waits w;
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    size_t eq = item.find('=');
    long long v = 0;
    if (eq != std::string_view::npos && positive(item.substr(eq + 1), v)) apply(w, item.substr(0, eq), v);
  }
  return w;
}

const Waits& get() {
  static const Waits w = [] {
    const char* env = std::getenv("CORVALIN_WAITS");
    return parse(env ? env : "");
  }();
  return w;
}

}  // namespace waits
