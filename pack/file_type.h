// The type of file an output's name asks for by its extension, for render's sound files and
// video's containers.
#pragma once

#include <cctype>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pack {

// The name's extension in lower case: what follows the last dot of its last path component;
// empty when that has no dot.
inline std::string LowerExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return {};
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// The type whose extension (lower case) the name ends in, any letter case; nothing for another.
template <class Type>
std::optional<Type> TypeByExtension(const std::string& name,
                                    const std::vector<std::pair<std::string, Type>>& types) {
    const std::string extension = LowerExtension(name);
    for (const auto& [known, type] : types)
        if (!extension.empty() && extension == known) return type;
    return std::nullopt;
}

} // namespace pack
