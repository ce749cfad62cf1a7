#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace flags {

// The value of a flag: the argument after an exact `name` (whatever it is), or
// the rest after `name=`; the first argument that qualifies decides. A bare
// `name` as the last argument does not qualify. Empty when nothing does.
std::string flagValue(const std::vector<std::string>& args, std::string_view name);

bool has(const std::vector<std::string>& args, std::string_view name);

enum class Action { Help, Probe, Version, Install, Uninstall, Update, Host };

// First matching row wins: --help, --probe, --version, --install,
// --uninstall, --update with a non-empty value, else the host run. Asking
// for help never installs or updates anything.
Action dispatch(const std::vector<std::string>& args);

// The flags, each in Chinese and in English; lines end with a line feed
// except the last.
std::string helpText();

// `{"app":%q,"version":%q}` with Go-style quoting.
std::string probeLine(std::string_view appId, std::string_view version);
std::string quote(std::string_view s);

}  // namespace flags
