// Builds a program's panel file from its fragments, and its English language file from the
// English texts that stand beside the built-in ones.
//
//   uir-merge OUT.uir OUT.lwl FRAGMENT.json...
//
// A fragment holds "panels" (top-level panels) and/or "pages" (named page bodies). A tab
// control's page written as {"include": ["A", "B"], ...} takes the controls, groups, layout and
// arrays of pages A and B. Texts may carry an English twin ("title_en", "label_en",
// "items_en", "onText_en", "offText_en", "xLabel_en", "yLabel_en"); those go to the language
// file, keyed by the constant name of their object, and are dropped from the panel file.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

// Maps each page name to its page body, gathered from all fragments; a second definition replaces
// the first and records an error.
std::map<std::string, json> gPages;
// section -> (item -> text), in first-seen order
std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> gLang;
// Errors are collected rather than stopping at the first one; main prints them all and writes no
// output file if there are any.
std::vector<std::string> gErrors;

// Any byte of 0xE0 or above counts. "é" (C3 A9) does not, while "速" (E9 80 9F) does.
bool HasCjk(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0xE0) return true;  // three-byte UTF-8 sequences hold the CJK ranges
    return false;
}

// The linear search keeps sections in first-seen order. A repeated item is appended again rather
// than replaced.
void AddLang(const std::string& section, const std::string& item, const std::string& text) {
    for (auto& [name, items] : gLang)
        if (name == section) {
            items.emplace_back(item, text);
            return;
        }
    gLang.push_back({section, {{item, text}}});
}

// Moves obj[key + "_en"] into the language file as section/item; complains when a Chinese
// text has no English twin.
void Twin(json& obj, const char* key, const std::string& section, const std::string& item) {
    // For example, "label" looks for "label_en".
    std::string en = std::string(key) + "_en";
    bool cjk = obj.contains(key) && obj[key].is_string() && HasCjk(obj[key].get<std::string>());
    if (obj.contains(en)) {
        // An object without a "name" has no section to key its English text under.
        if (section.empty())
            gErrors.push_back("an English text needs a constant name: " + obj.dump().substr(0, 80));
        else
            AddLang(section, item, obj[en].get<std::string>());
        obj.erase(en);
    } else if (cjk) {
        // Only a Chinese text without a twin is an error; an ASCII text without one passes
        // silently.
        gErrors.push_back(section + ": \"" + obj[key].get<std::string>() + "\" has no " + en);
    }
}

// Declared ahead because LocaliseControls recurses into tab pages through Localise.
void Localise(json& panel);

void LocaliseControls(json& container) {
    if (container.contains("groups"))
        for (auto& g : container["groups"]) Twin(g, "title", g.value("name", ""), "Title");
    if (!container.contains("controls")) return;
    for (auto& c : container["controls"]) {
        std::string name = c.value("name", "");
        Twin(c, "label", name, "Label");
        Twin(c, "onText", name, "OnText");
        Twin(c, "offText", name, "OffText");
        Twin(c, "xLabel", name, "XName");
        Twin(c, "yLabel", name, "YName");
        if (c.contains("items")) {
            // English items match by position, and each ring item is an array whose first element
            // is its label. With items [["甲",1],["乙",2]] and items_en ["A"], this gives Item1 =
            // "A" and an error for "乙".
            json en = c.contains("items_en") ? c["items_en"] : json::array();
            for (size_t i = 0; i < c["items"].size(); ++i) {
                std::string label = c["items"][i][0].get<std::string>();
                if (i < en.size())
                    AddLang(name, "Item" + std::to_string(i + 1), en[i].get<std::string>());
                else if (HasCjk(label))
                    gErrors.push_back(name + ": ring item \"" + label + "\" has no English text");
            }
            c.erase("items_en");
        }
        if (c.contains("columns")) {
            int k = 1;
            // Columns are numbered from 1: Column1, Column2, and so on.
            for (auto& col : c["columns"]) Twin(col, "label", name, "Column" + std::to_string(k++));
        }
        if (c.contains("pages"))
            for (auto& pg : c["pages"]) Localise(pg);
    }
}

void Localise(json& panel) {
    std::string name = panel.value("name", "");
    Twin(panel, "title", name, "Title");
    // Both "title" and "label" go to item Title in the panel's section.
    Twin(panel, "label", name, "Title");
    LocaliseControls(panel);
    if (panel.contains("menuBar"))
        for (auto& menu : panel["menuBar"]["menus"]) {
            Twin(menu, "label", menu.value("name", ""), "Label");
            for (auto& it : menu["items"]) Twin(it, "label", it.value("name", ""), "Label");
        }
}

// Appends the array in from[key] to into[key], creating an empty array first when into has none.
void Append(json& into, const json& from, const char* key) {
    if (!from.contains(key)) return;
    if (!into.contains(key)) into[key] = json::array();
    for (const auto& v : from[key]) into[key].push_back(v);
}

void ResolveIncludes(json& panel) {
    if (!panel.contains("controls")) return;
    for (auto& c : panel["controls"]) {
        if (!c.contains("pages")) continue;
        for (auto& pg : c["pages"]) {
            if (pg.contains("include")) {
                // The page's own scalar keys win over included ones, and among includes the first
                // listed wins. Controls, groups, layout and arrays are appended after the page's
                // own, in include order.
                json merged = pg;
                merged.erase("include");
                for (const auto& n : pg["include"]) {
                    auto it = gPages.find(n.get<std::string>());
                    if (it == gPages.end()) {
                        gErrors.push_back("no page fragment named " + n.get<std::string>());
                        continue;
                    }
                    for (auto& [k, v] : it->second.items()) {
                        if (k == "controls" || k == "groups" || k == "layout" || k == "arrays")
                            continue;
                        if (!merged.contains(k)) merged[k] = v;
                    }
                    Append(merged, it->second, "controls");
                    Append(merged, it->second, "groups");
                    Append(merged, it->second, "layout");
                    Append(merged, it->second, "arrays");
                }
                pg = merged;
            }
            // Also resolves tab controls nested in the merged page, including those brought in by
            // included pages.
            ResolveIncludes(pg);
        }
    }
}

// Escapes text for a quoted .lwl value: other control bytes become \xNN (0x01 becomes \x01), and
// bytes 0x80 and above pass through, so UTF-8 is kept.
std::string Escape(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '"')
            out += "\\\"";
        else if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: uir-merge OUT.uir OUT.lwl FRAGMENT.json...\n";
        return 2;
    }
    json panels = json::array();
    // All fragments are read before any panel is resolved, so a panel may include pages from any
    // fragment, given in any order.
    for (int i = 3; i < argc; ++i) {
        std::ifstream in(argv[i]);
        if (!in) {
            std::cerr << argv[i] << ": cannot read\n";
            return 1;
        }
        json j;
        try {
            // The last argument lets the fragments carry comments; parse errors throw and stop the
            // run.
            j = json::parse(in, nullptr, true, true);
        } catch (const std::exception& e) {
            std::cerr << argv[i] << ": " << e.what() << "\n";
            return 1;
        }
        if (j.contains("pages"))
            for (auto& [k, v] : j["pages"].items()) {
                if (gPages.count(k))
                    gErrors.push_back(std::string(argv[i]) + ": page " + k + " defined twice");
                gPages[k] = v;
            }
        if (j.contains("panels"))
            for (auto& p : j["panels"]) panels.push_back(p);
    }
    std::set<int> resources;
    for (auto& p : panels) {
        // A missing resource counts as 0, so two panels without one are reported as a duplicate.
        int r = p.value("resource", 0);
        if (!resources.insert(r).second)
            gErrors.push_back("resource " + std::to_string(r) + " defined twice");
        // Includes are resolved before Localise, so the texts of included pages are localised too.
        ResolveIncludes(p);
        Localise(p);
    }
    if (!gErrors.empty()) {
        for (auto& e : gErrors) std::cerr << "uir-merge: " << e << "\n";
        return 1;
    }
    std::ofstream uir(argv[1], std::ios::binary);
    uir << json{{"format", "qd57-panels 1"}, {"panels", panels}}.dump(1) << "\n";
    std::ofstream lwl(argv[2], std::ios::binary);
    lwl << "[LWCVI Language Resource File]\r\nVersion = 1\r\nMagic = -1395807027\r\nCharSet = "
           "\"UTF-8\"\r\n\r\n";
    for (auto& [section, items] : gLang) {
        lwl << "[" << section << "]\r\n";
        for (auto& [item, text] : items) lwl << item << " = \"" << Escape(text) << "\"\r\n";
        lwl << "\r\n";
    }
    // Checks each stream's state after writing, and returns 1 if either write failed.
    return uir && lwl ? 0 : 1;
}
