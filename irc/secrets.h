// The server's and the SASL password: from a file that only its owner may
// read, or from an environment variable; never from the command line (where
// ps shows it) and never written to a log.
#pragma once

#include <optional>
#include <string>

namespace irc {

// The first line of `path` (its line feed and a CR before it dropped).
// Nothing, with the reason, when the file cannot be read, is not a regular
// file, or its group or others may read or write it.
std::optional<std::string> ReadSecretFile(const std::string& path, std::string& problem);

// The variable's value; nothing, with the reason, when it is unset or empty.
std::optional<std::string> ReadSecretVariable(const std::string& name, std::string& problem);

}  // namespace irc
