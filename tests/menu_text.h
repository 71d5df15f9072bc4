// A menu bar as text, one line a popup: "Title: item=id item=id", for whole-menu comparisons.
#pragma once
#include <string>
#include <vector>

#include "platform/platform.h"

namespace menu_text {

inline std::vector<std::string> MenuText(const plat::MenuTemplate& m) {
    std::vector<std::string> lines;
    for (size_t p = 0; p < m.count; ++p) {
        std::string line = std::string(m.popups[p].title) + ":";
        for (size_t i = 0; i < m.popups[p].count; ++i)
            line += " " + std::string(m.popups[p].items[i].text) + "=" +
                    std::to_string(m.popups[p].items[i].id);
        lines.push_back(line);
    }
    return lines;
}

}  // namespace menu_text
