/*
 * Collects a clip's facts by searching the json text for quoted keys instead of parsing it, and
 * cuts single pictures out of one block of raw pixels. ReadFixtureFacts fills the sizes and both
 * lists; Reference needs them all, since a picture's place in the block is its frame's place in
 * `references`.
 */
#include "fixture_facts.h"

#include <cstdio>
#include <cstdlib>

namespace {

// False means the file could not be opened; an empty file gives true and no bytes.
bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    bytes->clear();
    uint8_t block[1 << 16];
    size_t got;
    while ((got = fread(block, 1, sizeof block, f)) > 0)
        bytes->insert(bytes->end(), block, block + got);
    fclose(f);
    return true;
}

// The text after `"key":` in the json, or npos.
size_t ValueOf(const std::string& json, const std::string& key)
{
    size_t at = json.find("\"" + key + "\":");
    // The 3 stands for both quotes and the colon: for `width` the value starts 8 characters on.
    return at == std::string::npos ? at : at + key.size() + 3;
}

bool Number(const std::string& json, const std::string& key, int64_t* value)
{
    size_t at = ValueOf(json, key);
    if (at == std::string::npos)
        return false;
    *value = strtoll(json.c_str() + at, nullptr, 10);
    return true;
}

bool Numbers(const std::string& json, size_t at, std::vector<int64_t>* values)
{
    if (at == std::string::npos || (at = json.find('[', at)) == std::string::npos)
        return false;
    size_t end = json.find(']', at);
    const char* p = json.c_str() + at + 1;
    while (p < json.c_str() + end) {
        char* next;
        int64_t v = strtoll(p, &next, 10);
        // Nothing was read, so p stands on a comma or the like: step over it. In "3, 17" the 3 is
        // read, the comma stepped over, and strtoll skips the space before 17.
        if (next == p) {
            ++p;
            continue;
        }
        values->push_back(v);
        p = next;
    }
    return true;
}

}  // namespace

std::vector<uint8_t> FixtureFacts::Reference(int64_t frame) const
{
    // The size of one picture, three bytes a pixel; a picture that the block holds only in part
    // counts as not held.
    size_t bytes = size_t(width) * size_t(height) * 3;
    for (size_t i = 0; i < references.size(); ++i)
        if (references[i] == frame && (i + 1) * bytes <= reference_bits.size())
            return std::vector<uint8_t>(reference_bits.begin() + long(i * bytes),
                                        reference_bits.begin() + long((i + 1) * bytes));
    return {};
}

bool ReadFixtureFacts(const std::string& folder, const std::string& name, FixtureFacts* facts)
{
    std::vector<uint8_t> text;
    if (!ReadFile(folder + name + ".json", &text) || !ReadFile(folder + name + ".pages.bgr", &facts->reference_bits))
        return false;
    std::string json(text.begin(), text.end());
    int64_t width = 0, height = 0;
    if (!Number(json, "frames", &facts->frames) || !Number(json, "width", &width) || !Number(json, "height", &height))
        return false;
    facts->width = int(width);
    facts->height = int(height);
    return Numbers(json, ValueOf(json, "pages"), &facts->pages) &&
           Numbers(json, ValueOf(json, "references"), &facts->references);
}
