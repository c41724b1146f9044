/*
 * Reads the RIFF structure twice, loosely and strictly, and judges a chunk's position against both
 * results. Read cuts the file into forms, searches each form byte by byte for movi lists, then has
 * ReadForm and ReadStrictly step through the same form chunk by chunk. Outside needs the Lists
 * that Read filled from the same file: the loose spans decide whether a chunk is in a movi list at
 * all, the strict pairs which inner list must hold it.
 */
#include "list_bounds.h"

#include <cstring>

namespace list_bounds {
namespace {

constexpr uint32_t kMaxDepth = 8;

uint32_t Word(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool Is(const uint8_t* p, const char (&code)[5]) { return std::memcmp(p, code, 4) == 0; }

bool Printable(const uint8_t* p)
{
    for (int i = 0; i < 4; ++i)
        if (p[i] < 0x20 || p[i] > 0x7E)
            return false;
    return true;
}

// The chunks of one movi list in turn, strictly: see Lists::held.
void ReadStrictly(const uint8_t* file, uint64_t size, Span movi, std::vector<std::pair<uint64_t, Span>>* held)
{
    struct Open {
        Span span;
        uint64_t next;
    };
    std::vector<Open> open;
    uint64_t at = movi.first;
    for (;;) {
        // Leaving a list resumes after its pad byte: a 15-byte list whose data starts at 108 ends
        // at 123, and its parent goes on at 124. A last chunk whose own pad byte lies past the
        // list's end keeps the further position.
        if (!open.empty() && at >= open.back().span.end) {
            at = at > open.back().next ? at : open.back().next;
            open.pop_back();
            continue;
        }
        Span list = open.empty() ? movi : open.back().span;
        // Testing at > list.end first keeps the subtraction from wrapping: a movi size of 1 to 3
        // gives a span that starts past its end.
        if (at > list.end || list.end - at < 8 || !Printable(file + at) || Is(file + at, "RIFF"))
            return;
        uint64_t data = at + 8, chunk_size = Word(file + at + 4);
        uint64_t next = data + chunk_size + (chunk_size & 1);
        // With kMaxDepth lists open, a further LIST is recorded and stepped over like an ordinary
        // chunk.
        if (Is(file + at, "LIST") && chunk_size >= 4 && open.size() < kMaxDepth) {
            uint64_t end = data + chunk_size < size ? data + chunk_size : size;
            if (end > list.end)
                return;
            open.push_back(Open{Span{data + 4, end}, next});
            at = data + 4;
            continue;
        }
        // Recorded before the overrun test, so that Outside can still report the very chunk that
        // breaks its list.
        held->push_back({at, list});
        if (data + chunk_size > list.end)
            return;
        at = next;
    }
}

// The chunks of one RIFF form, [first, end): its movi lists read strictly.
void ReadForm(const uint8_t* file, uint64_t size, uint64_t first, uint64_t end, Lists* lists)
{
    for (uint64_t at = first; at <= end && end - at >= 12;) {
        uint64_t chunk_size = Word(file + at + 4), data = at + 8;
        if (Is(file + at, "LIST") && Is(file + data, "movi")) {
            Span movi{data + 4, chunk_size == 0 || data + chunk_size > end ? end : data + chunk_size};
            ReadStrictly(file, size, movi, &lists->held);
            if (chunk_size == 0)
                return;
        }
        at = data + chunk_size + (chunk_size & 1);
    }
}

}  // namespace

Lists Read(const uint8_t* file, uint64_t size)
{
    Lists lists;
    if (size < 12 || !Is(file, "RIFF") || !Is(file + 8, "AVI "))
        return lists;
    // The forms: 'AVI ' at the start, then 'AVIX' forms one after another;
    // a form whose size is 0 or runs past the file runs to its end.
    std::vector<Span> forms;
    for (uint64_t at = 0; at <= size && size - at >= 12;) {
        if (!Is(file + at, "RIFF") || !Is(file + at + 8, at == 0 ? "AVI " : "AVIX"))
            break;
        uint64_t form_size = Word(file + at + 4), data = at + 8;
        // A size under 4 has no room for the form type. In a 100-byte file a first form of size 92
        // ends exactly at the file's end (8 + 92); 93 makes it open-ended and the last one read.
        bool open_ended = form_size < 4 || data + form_size > size;
        forms.push_back(Span{data + 4, open_ended ? size : data + form_size});
        if (open_ended)
            break;
        at = data + form_size + (form_size & 1);
    }
    for (const Span& form : forms) {
        for (uint64_t at = form.first; at + 12 <= form.end; ++at) {
            if (!Is(file + at, "LIST") || !Is(file + at + 8, "movi"))
                continue;
            uint64_t list_size = Word(file + at + 4), data = at + 8;
            lists.movi.push_back(
                Span{data + 4, list_size == 0 || data + list_size > form.end ? form.end : data + list_size});
        }
        ReadForm(file, size, form.first, form.end, &lists);
    }
    return lists;
}

std::string Outside(const Lists& lists, uint64_t offset, uint32_t size, bool strict)
{
    // The offset is that of the data, so a smaller one would wrap when the 8 header bytes are
    // taken off.
    if (offset < 8)
        return "its header lies before the file";
    uint64_t header = offset - 8, end = offset + size;
    bool in_movi = false;
    for (const Span& movi : lists.movi)
        in_movi = in_movi || (header >= movi.first && end <= movi.end);
    if (!in_movi)
        return "it lies in no movi list";
    if (!strict)
        return "";
    // A header that held does not list passes: the strict reading stopped before it or never met
    // it.
    for (const auto& held : lists.held)
        if (held.first == header && end > held.second.end)
            return "it runs past the list holding it, which ends at " + std::to_string(held.second.end);
    return "";
}

}  // namespace list_bounds
