/*
 * Converts index pages between raw bytes and IndexPage, and computes how much room entries take.
 * Decoding reads the end of each entry from a bitmap, cuts the entry area there and puts the
 * shared prefix back in front of the entries after the first. Encoding works out the prefix and
 * the used size, refuses entries that do not fit, then writes the header, the entries and their
 * end marks. Size calculation and encoding share the same prefix rule, so a size computed
 * beforehand is the size the page will have.
 */
#include "dbengine/index/index_page.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace tabfix::jet {
namespace {

namespace layout = index_page_layout;

uint32_t BigEndian(std::span<const uint8_t> bytes) {
  uint32_t value = 0;
  for (uint8_t b : bytes) value = value << 8 | b;
  return value;
}

// End offsets (relative to the entry area) of the entries the bitmap marks.
Result<std::vector<size_t>> EntryEnds(ByteView page, JetVersion version) {
  // Ends are checked against this limit before anything is read through them, as DecodeEntries
  // works on a raw pointer into the page.
  const size_t area = std::min(layout::MaxEntryBytes(version), page.size() - layout::EntriesOffset(version));
  const size_t bitmap_bytes = layout::EntriesOffset(version) - layout::BitmapOffset(version);
  std::vector<size_t> ends;
  // Scanning from the lowest bit of the first byte yields the ends in rising order, which
  // DecodeEntries needs because each entry starts where the previous one ended.
  for (size_t byte = 0; byte < bitmap_bytes; ++byte) {
    const uint8_t bits = page.U8(layout::BitmapOffset(version) + byte);
    for (size_t bit = 0; bit < 8; ++bit) {
      if ((bits >> bit & 1) == 0) continue;
      const size_t end = byte * 8 + bit;
      // Bit 0 would mark the end of an entry without bytes, so it is as invalid as an end beyond
      // the area.
      if (end == 0 || end > area) {
        return Corrupt("Indexseite: Eintragsgrenze " + std::to_string(end) +
                       " liegt außerhalb des Eintragsbereichs");
      }
      ends.push_back(end);
    }
  }
  return ends;
}

Status DecodeEntries(ByteView page, JetVersion version, const std::vector<size_t>& ends, size_t prefix,
                     IndexPage& out) {
  // Four bytes of row pointer on a leaf, and four more of child page number on a node.
  const size_t trailer = layout::kRowPointerSize + (out.leaf ? 0 : layout::kChildSize);
  const uint8_t* area = page.bytes().data() + layout::EntriesOffset(version);
  std::span<const uint8_t> first;
  std::vector<uint8_t> whole;
  size_t start = 0;
  out.entries.reserve(ends.size());
  for (size_t end : ends) {
    std::span<const uint8_t> stored(area + start, end - start);
    // Later entries borrow `prefix` bytes from the first one, so it must be longer than that. The
    // test also rejects an empty first entry, which is why first.empty() can serve as the mark for
    // "no entry seen yet".
    if (first.empty() && prefix >= stored.size()) {
      return Corrupt("Indexseite: Präfixlänge " + std::to_string(prefix) +
                     " ist nicht kürzer als der erste Eintrag");
    }
    if (first.empty()) first = stored;
    // The first entry is stored whole. With a prefix of 3, a later leaf entry of 9 stored bytes
    // becomes 12 whole ones: 8 of key and 4 of row pointer.
    const size_t shared = out.entries.empty() ? 0 : prefix;
    // Demands at least one key byte before the pointers, which also keeps the subtraction for
    // key_size from wrapping.
    if (shared + stored.size() < trailer + 1) return Corrupt("Indexseite: Eintrag zu kurz für seine Zeiger");
    whole.assign(first.begin(), first.begin() + shared);
    whole.insert(whole.end(), stored.begin(), stored.end());
    const size_t key_size = whole.size() - trailer;
    // Key lengths are not stored, so the pointers are found by counting back from the end of the
    // entry.
    std::span<const uint8_t> pointers(whole.data() + key_size, trailer);
    IndexEntry entry{std::vector<uint8_t>(whole.begin(), whole.begin() + key_size),
                     RowPointer{BigEndian(pointers.first(3)), pointers[3]}, 0};
    if (!out.leaf) entry.child = BigEndian(pointers.subspan(4, 4));
    out.entries.push_back(std::move(entry));
    start = end;
  }
  return {};
}

// Pointers inside entries go most significant byte first, unlike the page header fields, so that
// comparing bytes also orders them by number.
void PutBigEndian(std::vector<uint8_t>& out, uint32_t value, int length) {
  for (int k = length - 1; k >= 0; --k) out.push_back(static_cast<uint8_t>(value >> (8 * k)));
}

void PutLittleEndian(std::vector<uint8_t>& page, size_t offset, uint32_t value, int length) {
  for (int k = 0; k < length; ++k) page[offset + k] = static_cast<uint8_t>(value >> (8 * k));
}

// An entry's bytes as a page stores them whole, read without building a copy:
// packing and encoding pages touch every entry of an index.
class StoredEntry {
 public:
  // Only a reference is kept: the entry must outlive this object and stay unchanged, since size_
  // is computed once.
  StoredEntry(const IndexEntry& entry, bool leaf)
      : entry_(entry), size_(entry.key.size() + layout::kRowPointerSize + (leaf ? 0 : layout::kChildSize)) {}
  size_t size() const { return size_; }
  size_t key_size() const { return entry_.key.size(); }
  const uint8_t* key() const { return entry_.key.data(); }
  // Positions after the key are three bytes of page number, the row byte, then on nodes four bytes
  // of child. With the key length taken off, i = 4 shifts the child by 24 bits and i = 7 by none.
  uint8_t operator[](size_t i) const {
    const size_t key = entry_.key.size();
    if (i < key) return entry_.key[i];
    i -= key;
    if (i < 3) return static_cast<uint8_t>(entry_.row.page >> (8 * (2 - i)));
    if (i == 3) return entry_.row.slot;
    return static_cast<uint8_t>(entry_.child >> (8 * (7 - i)));
  }
  // Bytes [from, size()) to `out`.
  void CopyTo(size_t from, uint8_t* out) const {
    const size_t key = entry_.key.size();
    // When `from` lies past the key, as it can with a long prefix, only pointer bytes are copied.
    if (from < key) out = std::copy(entry_.key.begin() + from, entry_.key.end(), out);
    for (size_t i = std::max(from, key); i < size_; ++i) *out++ = (*this)[i];
  }

 private:
  const IndexEntry& entry_;
  size_t size_;
};

// What two entries of these sizes may share at most: never the row byte or
// what follows it.
size_t ShareLimit(size_t a_size, size_t b_size, bool leaf) {
  // A 12-byte leaf entry may share 11 bytes; a 16-byte node entry also 11, as its row byte and
  // child stay out. Each entry thus keeps at least its row byte, and the prefix is shorter than
  // the first entry, as decoding requires.
  const size_t after_row = layout::kChildSize * (leaf ? 0 : 1) + 1;
  const size_t shorter = std::min(a_size, b_size);
  return shorter - std::min(shorter, after_row);
}

// Starts at `from`, taking the bytes before it as equal already. `limit` must not exceed the
// length of either side, since nothing else bounds the reads.
template <typename Bytes>
size_t Shared(const Bytes& a, const Bytes& b, size_t from, size_t limit) {
  size_t shared = from;
  while (shared < limit && a[shared] == b[shared]) ++shared;
  return shared;
}

// The prefix of a page: what every entry shares with the first one.
size_t PagePrefix(std::span<const IndexEntry> entries, bool leaf) {
  // A lone entry has nothing to share and gets prefix 0. Otherwise comparing with the first entry
  // is enough: if the others share 6, 4 and 9 bytes with it, all have 4 in common.
  if (entries.size() < 2) return 0;
  size_t prefix = SIZE_MAX;
  for (size_t k = 1; k < entries.size(); ++k)
    prefix = std::min(prefix, SharablePrefix(entries[0], entries[k], leaf));
  return prefix;
}

// Takes the prefix off every entry and adds it back once for the first. Three 12-byte entries with
// a prefix of 5 need 3 x 7 + 5 = 26 bytes.
size_t AreaSize(std::span<const IndexEntry> entries, bool leaf, size_t prefix) {
  size_t size = 0;
  for (const IndexEntry& entry : entries) size += StoredEntry(entry, leaf).size() - prefix;
  return entries.empty() ? 0 : size + prefix;
}

// A page with the header of `page` and an entry area of `used` bytes.
std::vector<uint8_t> PageWithHeader(const IndexPage& page, JetVersion version, size_t used, size_t prefix) {
  // The zeros also clear the bitmap, which MarkEnd relies on because it only sets bits.
  std::vector<uint8_t> out(PageSizeOf(version), 0);
  out[0] = static_cast<uint8_t>(page.leaf ? PageType::kIndexLeaf : PageType::kIndexNode);
  out[1] = 0x01;
  // DecodeIndexPage recomputes this figure and rejects the page if it differs. Callers check
  // `used` against the maximum first, so the subtraction cannot wrap.
  PutLittleEndian(out, layout::kFreeSpace,
                  static_cast<uint32_t>(out.size() - layout::EntriesOffset(version) - used), 2);
  PutLittleEndian(out, layout::kOwner, page.owner, 4);
  PutLittleEndian(out, layout::PrevPageOffset(version), page.prev_page, 4);
  PutLittleEndian(out, layout::NextPageOffset(version), page.next_page, 4);
  PutLittleEndian(out, layout::TailPageOffset(version), page.tail_page, 4);
  PutLittleEndian(out, layout::PrefixOffset(version), static_cast<uint32_t>(prefix),
                  version == JetVersion::kJet3 ? 1 : 2);
  out[layout::NodeMarkOffset(version)] = page.leaf ? 0x00 : 0x01;
  return out;
}

Error TooFull(size_t used) {
  return Error{kJetCorrupt, "Indexeinträge passen nicht auf eine Seite (" + std::to_string(used) + " Bytes)"};
}

// `end` is an offset in the page, while the bitmap counts from the start of the entry area. An
// entry ending 12 bytes into the area sets bit 4 of bitmap byte 1.
void MarkEnd(std::vector<uint8_t>& out, JetVersion version, size_t end) {
  const size_t bit = end - layout::EntriesOffset(version);
  out[layout::BitmapOffset(version) + bit / 8] |= static_cast<uint8_t>(1 << (bit % 8));
}

}  // namespace

// Must produce the same byte order as StoredEntry, so that entries packed from these bytes decode
// like those written by EncodeIndexPage.
std::vector<uint8_t> EntryBytes(const IndexEntry& entry, bool leaf) {
  std::vector<uint8_t> bytes(entry.key);
  PutBigEndian(bytes, entry.row.page, 3);
  bytes.push_back(entry.row.slot);
  if (!leaf) PutBigEndian(bytes, entry.child, 4);
  return bytes;
}

// For entries already in stored form, as EntryBytes makes them, with the same limit as the
// overload for IndexEntry.
size_t SharablePrefix(std::span<const uint8_t> a, std::span<const uint8_t> b, bool leaf) {
  return Shared(a, b, 0, ShareLimit(a.size(), b.size(), leaf));
}

// The keys lie in one piece each: compared as plain bytes first, the row
// pointers byte by byte only when a key ends before they differ.
size_t SharablePrefix(const IndexEntry& a, const IndexEntry& b, bool leaf) {
  const StoredEntry x(a, leaf), y(b, leaf);
  const size_t limit = ShareLimit(x.size(), y.size(), leaf);
  const size_t keys = std::min({x.key_size(), y.key_size(), limit});
  const size_t shared = Shared(x.key(), y.key(), 0, keys);
  // With leaf keys of 5 and 7 bytes the limit is 8. If the first 5 bytes agree, the comparison
  // goes on at byte 5, where page number bytes of one entry meet key bytes of the other.
  return shared < keys ? shared : Shared(x, y, shared, limit);
}

size_t EntryAreaSize(std::span<const IndexEntry> entries, bool leaf) {
  return AreaSize(entries, leaf, PagePrefix(entries, leaf));
}

EntryArea::EntryArea(std::span<const IndexEntry> entries, bool leaf)
    : leaf_(leaf), count_(entries.size()), prefix_(PagePrefix(entries, leaf)) {
  for (const IndexEntry& entry : entries) whole_ += StoredEntry(entry, leaf).size();
}

// Call it once for each new entry, after that entry has been put into `entries` at position `at`;
// it is read from there.
void EntryArea::Inserted(std::span<const IndexEntry> entries, size_t at) {
  // A new first entry changes what all the others are compared with, so everything is computed
  // afresh.
  if (at == 0) {
    *this = EntryArea(entries, leaf_);
    return;
  }
  const size_t shared = SharablePrefix(entries[0], entries[at], leaf_);
  // One more entry can only shorten the prefix, so a single comparison will do. The exception is a
  // page that held one entry: its prefix of 0 meant "nothing to compare" and would stay 0 under
  // min.
  prefix_ = count_ == 1 ? shared : std::min(prefix_, shared);
  whole_ += StoredEntry(entries[at], leaf_).size();
  ++count_;
}

Result<IndexPage> DecodeIndexPage(ByteView page, JetVersion version) {
  // Comes first because the header offsets and the length of the entry area count on a full page.
  if (page.size() != PageSizeOf(version)) return Corrupt("Indexseite hat nicht die Seitengröße des Formats");
  const auto type = static_cast<PageType>(page.U8(0));
  if (type != PageType::kIndexNode && type != PageType::kIndexLeaf) {
    return Corrupt("Seite ist keine Indexseite (Typ " + std::to_string(page.U8(0)) + ")");
  }
  IndexPage out;
  out.leaf = type == PageType::kIndexLeaf;
  out.owner = page.U32(layout::kOwner);
  out.prev_page = page.U32(layout::PrevPageOffset(version));
  out.next_page = page.U32(layout::NextPageOffset(version));
  out.tail_page = page.U32(layout::TailPageOffset(version));
  const size_t prefix = version == JetVersion::kJet3 ? page.U8(layout::PrefixOffset(version))
                                                     : page.U16(layout::PrefixOffset(version));
  Result<std::vector<size_t>> ends = EntryEnds(page, version);
  if (!ends) return ends.error();
  // The ends rise, so the last one is the size of the used area.
  const size_t used = ends->empty() ? 0 : ends->back();
  if (page.U16(layout::kFreeSpace) != page.size() - layout::EntriesOffset(version) - used) {
    return Corrupt("Indexseite: Angabe des freien Platzes passt nicht zu den Einträgen");
  }
  if (Status decoded = DecodeEntries(page, version, *ends, prefix, out); !decoded) return decoded.error();
  return out;
}

// Entries are written in the order given; sorting them is up to the caller.
Result<std::vector<uint8_t>> EncodeIndexPage(const IndexPage& page, JetVersion version) {
  const size_t prefix = PagePrefix(page.entries, page.leaf);
  const size_t used = AreaSize(page.entries, page.leaf, prefix);
  // Has to precede the copying below, which writes into a page of fixed size without further
  // checks.
  if (used > layout::MaxEntryBytes(version)) return TooFull(used);
  std::vector<uint8_t> out = PageWithHeader(page, version, used, prefix);
  size_t end = layout::EntriesOffset(version);
  for (size_t k = 0; k < page.entries.size(); ++k) {
    const StoredEntry stored(page.entries[k], page.leaf);
    const size_t from = k == 0 ? 0 : prefix;
    stored.CopyTo(from, out.data() + end);
    end += stored.size() - from;
    MarkEnd(out, version, end);
  }
  return out;
}

// Takes only the header fields from `header`, not its entries. `stored` holds the whole entries
// back to back, ends[k] is where entry k stops in it, and the last end must equal stored.size(),
// or the size computed here would not match what is copied. The caller vouches that all entries
// share `prefix` bytes.
Result<std::vector<uint8_t>> EncodePackedIndexPage(const IndexPage& header, std::span<const uint8_t> stored,
                                                   std::span<const size_t> ends, size_t prefix, JetVersion version) {
  // Every entry but the first drops the prefix: 36 bytes in three entries with a prefix of 5 leave
  // 36 - 10 = 26.
  const size_t used = ends.empty() ? 0 : stored.size() - prefix * (ends.size() - 1);
  if (used > layout::MaxEntryBytes(version)) return TooFull(used);
  std::vector<uint8_t> out = PageWithHeader(header, version, used, prefix);
  size_t end = layout::EntriesOffset(version);
  size_t start = 0;
  for (size_t k = 0; k < ends.size(); ++k) {
    // `start` and `from` are positions in `stored`, `end` is one in the page; they drift apart by
    // the prefix with each entry after the first.
    const size_t from = start + (k == 0 ? 0 : prefix);
    std::copy(stored.begin() + static_cast<ptrdiff_t>(from), stored.begin() + static_cast<ptrdiff_t>(ends[k]),
              out.begin() + static_cast<ptrdiff_t>(end));
    end += ends[k] - from;
    MarkEnd(out, version, end);
    start = ends[k];
  }
  return out;
}

}  // namespace tabfix::jet
