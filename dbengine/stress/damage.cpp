/*
 * Makes one damaged copy of a database image per call and records which pages were touched.
 * MakeDamage seeds a generator and passes it on to the function for the chosen kind, so the place
 * and content of the damage follow from the seed, the input bytes and the layout. The intact bytes
 * are only read; each function changes its own copy.
 */
#include "dbengine/stress/damage.h"

#include <algorithm>
#include <random>

namespace tabfix::stress {
namespace {

constexpr int kFlippedBytes = 16;
// Truncation keeps the header, page 1 and the catalog's definition, so that
// the file still opens and the cut costs rows, not the whole database.
constexpr uint32_t kPagesKeptByTruncation = 3;

// Null for truncation and zeroed pages, which do not pick from a list; MakeDamage handles both
// before it dereferences the result.
const std::vector<uint32_t>* Candidates(const PageKinds& kinds, DamageKind kind) {
  switch (kind) {
    case DamageKind::kDefinitionBytes: return &kinds.definitions;
    case DamageKind::kDataBytes: return &kinds.table_data;
    case DamageKind::kLongValueBytes: return &kinds.long_values;
    case DamageKind::kPageMapBytes: return &kinds.page_maps;
    default: return nullptr;
  }
}

Damage Truncate(const std::vector<uint8_t>& intact, const IntactDatabase& layout, std::mt19937& random) {
  const size_t keep = size_t{kPagesKeptByTruncation} * layout.page_size;
  // The cut falls between keep and the last byte, so at least one byte is lost. The image must be
  // longer than the kept pages, or there is no range to draw from.
  const size_t cut = keep + random() % (intact.size() - keep);
  Damage out{std::vector<uint8_t>(intact.begin(), intact.begin() + static_cast<std::ptrdiff_t>(cut)), {}, {}};
  // Rounding down counts a page that is cut in the middle as damaged: with 4096-byte pages, a cut
  // at 13000 lists pages from 3 on.
  for (uint32_t page = static_cast<uint32_t>(cut / layout.page_size); page < layout.page_count; ++page)
    out.pages.insert(page);
  out.description = "cut at byte " + std::to_string(cut);
  return out;
}

Damage ZeroPage(const std::vector<uint8_t>& intact, const IntactDatabase& layout, std::mt19937& random) {
  // Draws from 1 to page_count - 1, so page 0 is never zeroed; the layout needs at least two
  // pages.
  const uint32_t page = 1 + static_cast<uint32_t>(random() % (layout.page_count - 1));
  Damage out{intact, {page}, "page " + std::to_string(page) + " zeroed"};
  auto first = out.bytes.begin() + static_cast<std::ptrdiff_t>(size_t{page} * layout.page_size);
  std::fill(first, first + layout.page_size, uint8_t{0});
  return out;
}

Damage FlipBytes(const std::vector<uint8_t>& intact, const IntactDatabase& layout, uint32_t page,
                 std::mt19937& random) {
  Damage out{intact, {page}, std::to_string(kFlippedBytes) + " bytes flipped in page " + std::to_string(page)};
  uint8_t* first = out.bytes.data() + size_t{page} * layout.page_size;
  // The mask runs from 1 to 255 and is never 0, so each XOR changes the byte it hits. Offsets are
  // drawn independently and may repeat.
  for (int k = 0; k < kFlippedBytes; ++k) first[random() % layout.page_size] ^= static_cast<uint8_t>(1 + random() % 255);
  return out;
}

}  // namespace

std::string NameOf(DamageKind kind) {
  switch (kind) {
    case DamageKind::kTruncation: return "truncation";
    case DamageKind::kZeroedPage: return "zeroed page";
    case DamageKind::kDefinitionBytes: return "table definition bytes";
    case DamageKind::kDataBytes: return "data page bytes";
    case DamageKind::kLongValueBytes: return "long-value page bytes";
    case DamageKind::kPageMapBytes: return "page map bytes";
  }
  return "?";
}

std::optional<Damage> MakeDamage(const std::vector<uint8_t>& intact, const IntactDatabase& layout, DamageKind kind,
                                 unsigned seed) {
  // The standard fixes the output of mt19937, and the code reduces it with % instead of a library
  // distribution, so a seed gives the same damage with any standard library.
  std::mt19937 random(seed);
  if (kind == DamageKind::kTruncation) return Truncate(intact, layout, random);
  if (kind == DamageKind::kZeroedPage) return ZeroPage(intact, layout, random);
  const std::vector<uint32_t>& pages = *Candidates(layout.kinds, kind);
  if (pages.empty()) return std::nullopt;
  // The first draw picks the page; the later ones pick offsets and masks.
  return FlipBytes(intact, layout, pages[random() % pages.size()], random);
}

}  // namespace tabfix::stress
