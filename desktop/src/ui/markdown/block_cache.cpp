// The cache behind markdown::layout_block: two generations of entries; when
// the newer one fills up it becomes the older one and the oldest is dropped,
// so what was drawn recently stays and the memory stays bounded. A change of
// the font bank or of its atlas empties it (the layouts point into the fonts).
#include <cstring>
#include <unordered_map>

#include "ui/markdown/render.h"
#include "ui/theme/fonts.h"

namespace markdown {

namespace {

constexpr std::size_t kMaxEntries = 4096;
constexpr std::size_t kMaxBytes = 32u << 20;  // source text kept per generation

struct Key {
    std::string text;
    MarkdownStyle style;
    float line_gap = 0;
    float width = 0;
    bool operator==(const Key& o) const {
        return text == o.text && style.max_rows == o.style.max_rows && style.size == o.style.size &&
               style.colour == o.style.colour && line_gap == o.line_gap && width == o.width;
    }
};

struct KeyHash {
    std::size_t operator()(const Key& k) const {
        std::uint64_t h = text_hash(k.text);
        auto mix = [&h](const void* p, std::size_t n) {
            const auto* b = static_cast<const unsigned char*>(p);
            for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001B3ull;
        };
        mix(&k.style.max_rows, sizeof k.style.max_rows);
        mix(&k.style.size, sizeof k.style.size);
        mix(&k.style.colour, sizeof k.style.colour);
        mix(&k.line_gap, sizeof k.line_gap);
        mix(&k.width, sizeof k.width);
        return static_cast<std::size_t>(h);
    }
};

using Map = std::unordered_map<Key, std::shared_ptr<const Block>, KeyHash>;

struct Cache {
    Map newer, older;
    std::size_t newer_bytes = 0;
    std::uint64_t bank = 0, generation = 0;
};

Cache& cache() {
    static Cache c;  // UI thread only
    return c;
}

std::shared_ptr<const Block> make_block(std::string_view source, const MarkdownStyle& style, float line_gap,
                                        float width) {
    const float fixed = line_gap > 0 ? row_height(style.size) + line_gap : 0.0f;
    Job job = build_job(source, style, fixed);
    job.options.wrap_width = width;
    auto block = std::make_shared<Block>();
    block->layout = text::layout(std::move(job.sections), job.options);
    block->links = std::move(job.links);
    return block;
}

}  // namespace

std::shared_ptr<const Block> layout_block(std::string_view source, const MarkdownStyle& style, float line_gap,
                                          float width) {
    const theme::FontBank* bank = theme::active_bank();
    if (bank == nullptr) return make_block(source, style, line_gap, width);
    Cache& c = cache();
    if (c.bank != bank->serial() || c.generation != bank->generation()) {
        c.newer.clear();
        c.older.clear();
        c.newer_bytes = 0;
        c.bank = bank->serial();
        c.generation = bank->generation();
    }
    Key key{std::string(source), style, line_gap, width};
    if (auto it = c.newer.find(key); it != c.newer.end()) return it->second;
    std::shared_ptr<const Block> block;
    if (auto it = c.older.find(key); it != c.older.end()) {
        block = it->second;
    } else {
        block = make_block(source, style, line_gap, width);
    }
    if (c.newer.size() >= kMaxEntries || c.newer_bytes + key.text.size() > kMaxBytes) {
        c.older = std::move(c.newer);
        c.newer.clear();
        c.newer_bytes = 0;
    }
    c.newer_bytes += key.text.size();
    c.newer.emplace(std::move(key), block);
    return block;
}

}  // namespace markdown
