// The document layout: header, preamble with the format version, then the sections in any
// order up to TShapes and the root reference.

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "quillmont-brep-file/affordable.hpp"
#include "quillmont-brep-file/brep_document.hpp"
#include "quillmont-brep-file/locations.hpp"
#include "quillmont-brep-file/read_try.hpp"

namespace quillmont::brep_file {

namespace {

constexpr std::array<std::string_view, 9> kSectionNames = {
    "Locations", "Curve2ds",       "Curves", "Polygon3D", "Polygons", "PolygonOnTriangulations",
    "Surfaces",  "Triangulations", "TShapes"};

bool is_section_name(std::string_view text) {
    // Most tokens are numbers: one look at the first byte settles them.
    if (text.size() < 6 || text[0] < 'A' || text[0] > 'Z') return false;
    for (std::string_view name : kSectionNames) {
        if (text == name) return true;
    }
    return false;
}

// "V3", "V1," or "V2,,": the version it names, if any.
std::optional<std::uint32_t> version_word(std::string_view text) {
    if (text.empty() || text[0] != 'V') return std::nullopt;
    text.remove_prefix(1);
    while (!text.empty() && text.back() == ',') text.remove_suffix(1);
    const auto value = parse_unsigned(text);
    if (!value || *value > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

ReadResult<std::uint64_t> read_section_count(TokenCursor& cursor, std::string_view label) {
    QM_TRY_ASSIGN(count, read_count(cursor, label));
    return static_cast<std::uint64_t>(count);
}

// The first capital letter from p on; `end` if none. Section names start with one and the
// tables' numbers hold none but an exponent's E, so the search passes over most of a file
// eight bytes at a time instead of token by token.
const char* next_capital(const char* p, const char* end) {
    while (end - p >= 8) {
        std::uint64_t bytes;
        std::memcpy(&bytes, p, 8);
        // Per byte below 0x80: bit 7 of the first sum is set from 'A' on, of the second past
        // 'Z'. No sum carries into the next byte.
        const std::uint64_t low = bytes & 0x7F7F7F7F7F7F7F7Full;
        const std::uint64_t capitals = (low + 0x3F3F3F3F3F3F3F3Full) &
                                       ~(low + 0x2525252525252525ull) & ~bytes &
                                       0x8080808080808080ull;
        if (capitals != 0) return p + (std::countr_zero(capitals) >> 3);
        p += 8;
    }
    while (p != end && !(*p >= 'A' && *p <= 'Z')) ++p;
    return p;
}

// The table of one section before TShapes, as read; an empty Polygons section has none.
using SectionTable = std::variant<std::monostate, std::vector<Transform>, std::vector<CurveRecord>,
                                  std::vector<SurfaceRecord>, std::vector<Polygon3d>,
                                  std::vector<PolygonOnTriangulation>, std::vector<Triangulation>>;

// The count and records after the name of a section other than TShapes.
ReadResult<SectionTable> read_section_table(TokenCursor& cursor, const BrepToken& section,
                                            std::uint32_t version) {
    if (section.text == "Locations") {
        QM_TRY_ASSIGN(count, read_section_count(cursor, "the location count"));
        QM_TRY_ASSIGN(table, read_locations(cursor, count));
        return SectionTable{std::move(table)};
    }
    if (section.text == "Curve2ds" || section.text == "Curves") {
        QM_TRY_ASSIGN(count, read_section_count(cursor, "the curve count"));
        QM_TRY_ASSIGN(table, read_curve_table(cursor, count, section.text == "Curves"));
        return SectionTable{std::move(table)};
    }
    if (section.text == "Polygon3D") {
        QM_TRY_ASSIGN(count, read_section_count(cursor, "the polygon count"));
        QM_TRY_ASSIGN(table, read_polygons3d(cursor, count));
        return SectionTable{std::move(table)};
    }
    if (section.text == "Polygons") {
        QM_TRY_ASSIGN(count, read_section_count(cursor, "a count"));
        if (count != 0) {
            return tl::unexpected(fmt::format(
                "line {}: this file carries {} two-dimensional polygons, which are not read",
                section.line, count));
        }
        return SectionTable{};
    }
    if (section.text == "PolygonOnTriangulations") {
        QM_TRY_ASSIGN(count, read_section_count(cursor, "the polygon count"));
        QM_TRY_ASSIGN(table, read_polygons_on_triangulations(cursor, count));
        return SectionTable{std::move(table)};
    }
    if (section.text == "Surfaces") {
        QM_TRY_ASSIGN(count, read_section_count(cursor, "the surface count"));
        QM_TRY_ASSIGN(table, read_surface_table(cursor, count));
        return SectionTable{std::move(table)};
    }
    if (section.text == "Triangulations") {
        QM_TRY_ASSIGN(count, read_section_count(cursor, "the triangulation count"));
        QM_TRY_ASSIGN(table, read_triangulations(cursor, count, version));
        return SectionTable{std::move(table)};
    }
    return tl::unexpected(
        fmt::format("line {}: `{}` is not a table this knows", section.line, section.text));
}

// A later section of the same name replaces an earlier one.
void store_section(BrepDocument& document, std::string_view name, SectionTable&& table) {
    std::visit(
        [&](auto&& t) {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, std::vector<Transform>>) {
                document.locations = std::move(t);
            } else if constexpr (std::is_same_v<T, std::vector<CurveRecord>>) {
                (name == "Curves" ? document.curves : document.curves2d) = std::move(t);
            } else if constexpr (std::is_same_v<T, std::vector<SurfaceRecord>>) {
                document.surfaces = std::move(t);
            } else if constexpr (std::is_same_v<T, std::vector<Polygon3d>>) {
                document.polygons3d = std::move(t);
            } else if constexpr (std::is_same_v<T, std::vector<PolygonOnTriangulation>>) {
                document.polygons_on_triangulations = std::move(t);
            } else if constexpr (std::is_same_v<T, std::vector<Triangulation>>) {
                document.triangulations = std::move(t);
            }
        },
        std::move(table));
}

// Workers kept for the life of the process, started on the first threaded read: starting
// threads for each read costs more than reading a section takes.
class SectionWorkers {
public:
    static SectionWorkers& shared() {
        static SectionWorkers workers(worker_count());
        return workers;
    }

    SectionWorkers(const SectionWorkers&) = delete;
    SectionWorkers& operator=(const SectionWorkers&) = delete;

    ~SectionWorkers() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        threads_.clear();
    }

    // Calls `task` on the calling thread and on up to `helpers` idle workers, and returns when
    // every call has returned. `task` must not throw. A second read meanwhile runs alone.
    void run(const std::function<void()>& task, std::size_t helpers) {
        std::unique_lock reading(run_mutex_, std::try_to_lock);
        if (!reading.owns_lock()) {
            task();
            return;
        }
        {
            std::lock_guard lock(mutex_);
            task_ = &task;
            wanted_ = std::min(helpers, threads_.size());
        }
        wake_.notify_all();
        task();
        std::unique_lock lock(mutex_);
        wanted_ = 0;  // workers that did not wake in time are not needed any more
        done_.wait(lock, [&] { return running_ == 0; });
        task_ = nullptr;
    }

private:
    explicit SectionWorkers(unsigned count) {
        try {
            for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { serve(); });
        } catch (...) {
            // Fewer workers, or none: the calling thread reads what they do not.
        }
    }

    static unsigned worker_count() {
        const unsigned n = std::thread::hardware_concurrency();
        return std::min(n == 0 ? 0u : n - 1, 7u);
    }

    void serve() {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [&] { return stopping_ || (task_ != nullptr && wanted_ > 0); });
            if (stopping_) return;
            --wanted_;
            ++running_;
            const std::function<void()>* task = task_;
            lock.unlock();
            (*task)();
            lock.lock();
            if (--running_ == 0) done_.notify_all();
        }
    }

    std::mutex run_mutex_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void()>* task_ = nullptr;
    std::size_t wanted_ = 0;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

// The sections from the cursor up to TShapes read at once, one per worker, each on the tokens
// between its name and the next section name; the cursor is left at TShapes. Where a section
// name stands inside a table, or a table does not end where the next name begins, the split
// was wrong and nothing is kept: the caller reads in order and meets the same tokens, so the
// document (or the error) is the one the one-thread read gives.
bool read_sections_at_once(TokenCursor& cursor, BrepDocument& document, unsigned threads) {
    // The section names up to TShapes, each with the cursor that stands on it: the tokens
    // that start with a capital letter and read as a name.
    std::vector<TokenCursor> names;
    if (cursor.at_end()) return false;
    const char* const first = cursor.next.text.data();
    for (const char* p = next_capital(first, cursor.end); p != cursor.end;
         p = next_capital(p, cursor.end)) {
        const char* token_end = p + 1;
        while (token_end != cursor.end && !is_brep_space(*token_end)) ++token_end;
        const std::string_view text(p, static_cast<std::size_t>(token_end - p));
        if ((p == first || is_brep_space(p[-1])) && is_section_name(text)) {
            names.push_back(cursor.between(p, cursor.end));
            if (text == "TShapes") break;
        }
        p = token_end;
    }
    if (names.size() < 3 || names.back().next.text != "TShapes" ||
        names.front().next.text.data() != cursor.next.text.data()) {
        return false;
    }
    const std::size_t count = names.size() - 1;
    const auto bytes = [&](std::size_t j) {
        return static_cast<std::size_t>(names[j + 1].next.text.data() - names[j].next.text.data());
    };
    // Where one section holds most of the text, workers would only wait for it.
    std::size_t largest = 0;
    for (std::size_t j = 0; j < count; ++j) largest = std::max(largest, bytes(j));
    const auto all =
        static_cast<std::size_t>(names.back().next.text.data() - names.front().next.text.data());
    if (4 * largest > 3 * all) return false;
    // Largest first, so the last to start are the quick ones.
    std::vector<std::size_t> order(count);
    for (std::size_t j = 0; j < count; ++j) order[j] = j;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return bytes(a) > bytes(b); });

    std::vector<std::optional<SectionTable>> tables(count);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const std::function<void()> work = [&]() noexcept {
        while (!failed.load(std::memory_order_relaxed)) {
            const std::size_t k = next.fetch_add(1);
            if (k >= count) return;
            const std::size_t j = order[k];
            try {
                const BrepToken& name = names[j].next;
                TokenCursor part = cursor.between(name.text.data() + name.text.size(),
                                                  names[j + 1].next.text.data());
                auto table = read_section_table(part, name, document.version);
                if (!table || !part.at_end()) {
                    failed = true;
                    return;
                }
                tables[j] = std::move(*table);
            } catch (...) {
                // Memory ran short on a worker: the one-thread read meets it again, or not.
                failed = true;
                return;
            }
        }
    };
    SectionWorkers::shared().run(work, std::min<std::size_t>(threads, count) - 1);
    if (failed) return false;
    for (std::size_t j = 0; j < count; ++j) {
        store_section(document, names[j].next.text, std::move(*tables[j]));
    }
    cursor = names.back();
    return true;
}

unsigned thread_budget(const BrepReadOptions& options) {
    if (options.threads != 0) return options.threads;
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

}  // namespace

ReadResult<std::vector<SurfaceRecord>> read_surface_table(TokenCursor& cursor,
                                                          std::uint64_t count) {
    std::vector<SurfaceRecord> table;
    // No surface record takes fewer than eight tokens.
    table.reserve(affordable(cursor, count, 8));
    // As the curve tables: the elementary and B-spline surfaces straight from the text, in
    // place, a run of other kinds through the cursor alone.
    DirectText text;
    bool direct = start_direct_at_kind(cursor, text, kBSplineSurfaceKind);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (direct) {
            const char* const first = text.at;
            if (read_surface_directly(text, table.emplace_back())) continue;
            table.pop_back();
            resume_cursor(cursor, first);
        }
        QM_TRY_ASSIGN(record, read_surface_record(cursor));
        table.push_back(std::move(record));
        direct = start_direct_at_kind(cursor, text, kBSplineSurfaceKind);
    }
    if (direct) resume_cursor(cursor, text.at);
    return table;
}

ReadResult<BrepDocument> parse_brep_document(std::string_view text,
                                             const BrepReadOptions& options) {
    TokenCursor cursor = tokenize_brep_text(text);
    QM_TRY_ASSIGN(header, read_token(cursor, "the header"));
    if (header.text != "CASCADE" && header.text != "DBRep_DrawableShape") {
        return tl::unexpected(fmt::format("`{}` does not begin a .brep file", header.text));
    }

    BrepDocument document;
    while (const BrepToken* token = cursor.peek()) {
        if (is_section_name(token->text)) break;
        if (auto version = version_word(token->text)) document.version = *version;
        cursor.advance();
    }

    const unsigned threads = thread_budget(options);
    if (threads > 1 && text.size() >= options.threaded_from_bytes) {
        BrepDocument threaded;
        threaded.version = document.version;
        TokenCursor at_once = cursor;
        if (read_sections_at_once(at_once, threaded, threads)) {
            document = std::move(threaded);
            cursor = std::move(at_once);
        }
    }

    while (const BrepToken* token = cursor.peek()) {
        const BrepToken section = *token;
        cursor.advance();
        if (section.text == "TShapes") {
            QM_TRY_ASSIGN(count, read_section_count(cursor, "the shape count"));
            QM_TRY_ASSIGN(table, parse_brep_shapes(cursor, count, document.version));
            if (table.shapes.empty()) return tl::unexpected(std::string("no shapes in this file"));
            document.shapes = std::move(table.shapes);
            document.shape_lists = std::move(table.lists);
            document.root = read_root_shape(cursor, count);
            return document;
        }
        QM_TRY_ASSIGN(table, read_section_table(cursor, section, document.version));
        store_section(document, section.text, std::move(table));
    }
    return tl::unexpected(std::string("no shapes in this file"));
}

}  // namespace quillmont::brep_file
