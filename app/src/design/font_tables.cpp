#include "design/font_tables.h"

#include <QtEndian>
#include <algorithm>
#include <optional>
#include <vector>

namespace orlind::app {

QList<char32_t> outlineEmojiCodePoints() {
  // Red heart, sun, warning sign, up arrow, white large square.
  return {0x2764, 0x2600, 0x26A0, 0x2B06, 0x2B1C};
}

namespace {

struct Group {
  quint32 first;
  quint32 last;
  quint32 glyph;  // of `first`; the rest follow in order
};

// Bounds-checked big-endian reads; any read past the end makes the font unusable.
class Reader {
 public:
  explicit Reader(const QByteArray& d) : _d(d) {}
  bool has(qint64 at, qint64 n) const { return at >= 0 && n >= 0 && at <= _d.size() && n <= _d.size() - at; }
  std::optional<quint16> u16(qint64 at) const {
    if (!has(at, 2)) return std::nullopt;
    return qFromBigEndian<quint16>(_d.constData() + at);
  }
  std::optional<quint32> u32(qint64 at) const {
    if (!has(at, 4)) return std::nullopt;
    return qFromBigEndian<quint32>(_d.constData() + at);
  }

 private:
  const QByteArray& _d;
};

constexpr quint32 kMaxCodePoint = 0x10FFFF;

std::optional<std::vector<Group>> readFormat12(const Reader& r, qint64 at) {
  const auto length = r.u32(at + 4);
  const auto count = r.u32(at + 12);
  if (!length || !count || *length < 16 || !r.has(at, *length) || *count > (*length - 16) / 12) return std::nullopt;
  std::vector<Group> out;
  out.reserve(*count);
  for (quint32 i = 0; i < *count; ++i) {
    const qint64 g = at + 16 + qint64(i) * 12;
    const quint32 first = *r.u32(g), last = *r.u32(g + 4), glyph = *r.u32(g + 8);
    if (first > last || last > kMaxCodePoint || (!out.empty() && first <= out.back().last)) return std::nullopt;
    out.push_back({first, last, glyph});
  }
  return out;
}

std::optional<std::vector<Group>> readFormat4(const Reader& r, qint64 at) {
  const auto length = r.u16(at + 2);
  const auto segX2 = r.u16(at + 6);
  if (!length || !segX2 || !r.has(at, *length) || *segX2 % 2 != 0 || 16 + qint64(*segX2) * 4 > *length) return std::nullopt;
  const int segs = *segX2 / 2;
  const qint64 ends = at + 14, starts = ends + *segX2 + 2, deltas = starts + *segX2, ranges = deltas + *segX2;
  std::vector<Group> out;
  for (int s = 0; s < segs; ++s) {
    const quint16 end = *r.u16(ends + 2 * s), start = *r.u16(starts + 2 * s);
    const quint16 delta = *r.u16(deltas + 2 * s), range = *r.u16(ranges + 2 * s);
    if (start > end || (!out.empty() && start <= out.back().last)) return std::nullopt;
    if (start == 0xFFFF) break;
    for (quint32 c = start; c <= end; ++c) {
      quint32 glyph = 0;
      if (range == 0) {
        glyph = (c + delta) & 0xFFFF;
      } else {
        const qint64 p = ranges + 2 * s + range + 2 * qint64(c - start);
        const auto g = r.u16(p);
        if (!g || p >= at + *length) return std::nullopt;
        glyph = *g == 0 ? 0 : (*g + delta) & 0xFFFF;
      }
      if (glyph == 0) continue;
      if (!out.empty() && out.back().last + 1 == c && out.back().glyph + (c - out.back().first) == glyph) {
        out.back().last = c;
      } else {
        out.push_back({c, c, glyph});
      }
    }
  }
  return out;
}

void drop(std::vector<Group>& groups, char32_t cp) {
  for (size_t i = 0; i < groups.size(); ++i) {
    Group g = groups[i];
    if (cp < g.first || cp > g.last) continue;
    std::vector<Group> parts;
    if (cp > g.first) parts.push_back({g.first, quint32(cp) - 1, g.glyph});
    if (cp < g.last) parts.push_back({quint32(cp) + 1, g.last, g.glyph + (quint32(cp) + 1 - g.first)});
    groups.erase(groups.begin() + qint64(i));
    groups.insert(groups.begin() + qint64(i), parts.begin(), parts.end());
    return;
  }
}

void put16(QByteArray& b, quint32 v) {
  char c[2];
  qToBigEndian<quint16>(quint16(v), c);
  b.append(c, 2);
}
void put32(QByteArray& b, quint32 v) {
  char c[4];
  qToBigEndian<quint32>(v, c);
  b.append(c, 4);
}

// Format 4 over the BMP: one segment per run, glyphs by delta; empty when the
// runs do not fit its 16-bit length or a glyph number does not fit 16 bits.
QByteArray format4(const std::vector<Group>& groups) {
  std::vector<Group> bmp;
  for (const Group& g : groups) {
    if (g.first >= 0xFFFF) break;
    if (g.glyph + (std::min<quint32>(g.last, 0xFFFE) - g.first) > 0xFFFF) return {};
    bmp.push_back({g.first, std::min<quint32>(g.last, 0xFFFE), g.glyph});
  }
  bmp.push_back({0xFFFF, 0xFFFF, 1});  // the closing segment maps to glyph 0
  const qint64 segs = qint64(bmp.size());
  const qint64 length = 16 + segs * 8;
  if (length > 0xFFFF) return {};
  int log = 0;
  while ((2 << log) <= segs) ++log;
  const quint32 range = 2u << log;
  QByteArray b;
  put16(b, 4);
  put16(b, quint32(length));
  put16(b, 0);
  put16(b, quint32(segs * 2));
  put16(b, range);
  put16(b, quint32(log));
  put16(b, quint32(segs * 2) - range);
  for (const Group& g : bmp) put16(b, g.last);
  put16(b, 0);
  for (const Group& g : bmp) put16(b, g.first);
  for (const Group& g : bmp) put16(b, (g.glyph - g.first) & 0xFFFF);
  for (qint64 i = 0; i < segs; ++i) put16(b, 0);
  return b;
}

QByteArray format12(const std::vector<Group>& groups) {
  QByteArray b;
  put16(b, 12);
  put16(b, 0);
  put32(b, quint32(16 + groups.size() * 12));
  put32(b, 0);
  put32(b, quint32(groups.size()));
  for (const Group& g : groups) {
    put32(b, g.first);
    put32(b, g.last);
    put32(b, g.glyph);
  }
  return b;
}

quint32 checksum(const QByteArray& t) {
  quint32 sum = 0;
  QByteArray padded = t;
  while (padded.size() % 4 != 0) padded.append('\0');
  for (qint64 i = 0; i < padded.size(); i += 4) sum += qFromBigEndian<quint32>(padded.constData() + i);
  return sum;
}

// The offset of the directory record of `tag`, or -1.
qint64 tableRecord(const QByteArray& font, const char* tag) {
  const Reader r(font);
  const auto tables = r.u16(4);
  if (!tables || *tables == 0 || !r.has(12, qint64(*tables) * 16)) return -1;
  for (int i = 0; i < *tables; ++i) {
    if (font.mid(12 + i * 16, 4) == tag) return 12 + i * 16;
  }
  return -1;
}

// The font with the table of `record` replaced by `table`, written after the rest.
QByteArray withTable(const QByteArray& font, qint64 record, const QByteArray& table) {
  QByteArray out = font;
  while (out.size() % 4 != 0) out.append('\0');
  const quint32 offset = quint32(out.size());
  out += table;
  while (out.size() % 4 != 0) out.append('\0');
  qToBigEndian<quint32>(checksum(table), out.data() + record + 4);
  qToBigEndian<quint32>(offset, out.data() + record + 8);
  qToBigEndian<quint32>(quint32(table.size()), out.data() + record + 12);
  return out;
}

// A set of glyph numbers.
using GlyphSet = std::vector<bool>;
constexpr quint32 kGlyphs = 0x10000;

// Adds a coverage table's glyphs to `into`; false when it cannot be read. Ranges must come
// in order without overlapping, which also bounds the work to one pass over the glyphs.
bool readCoverage(const Reader& r, qint64 at, GlyphSet& into) {
  const auto format = r.u16(at), count = r.u16(at + 2);
  if (!format || !count) return false;
  if (*format == 1) {
    if (!r.has(at + 4, qint64(*count) * 2)) return false;
    for (int i = 0; i < *count; ++i) into[*r.u16(at + 4 + i * 2)] = true;
    return true;
  }
  if (*format != 2 || !r.has(at + 4, qint64(*count) * 6)) return false;
  qint64 previous = -1;
  for (int i = 0; i < *count; ++i) {
    const quint16 first = *r.u16(at + 4 + i * 6), last = *r.u16(at + 6 + i * 6);
    if (first > last || first <= previous) return false;
    for (quint32 glyph = first; glyph <= last; ++glyph) into[glyph] = true;
    previous = last;
  }
  return true;
}

// Adds the glyphs a ligature subtable starts from to `firsts` and the glyphs that can come
// second to `seconds`. False when the subtable cannot be read, has a ligature of one glyph
// (which needs nothing after it), or holds more ligatures than `budget` has left.
bool readLigatures(const Reader& r, qint64 at, GlyphSet& firsts, GlyphSet& seconds, qint64& budget) {
  const auto format = r.u16(at), coverage = r.u16(at + 2), sets = r.u16(at + 4);
  if (!format || *format != 1 || !coverage || !sets || !r.has(at + 6, qint64(*sets) * 2)) return false;
  if (!readCoverage(r, at + *coverage, firsts)) return false;
  for (int s = 0; s < *sets; ++s) {
    const qint64 set = at + *r.u16(at + 6 + s * 2);
    const auto count = r.u16(set);
    if (!count || !r.has(set + 2, qint64(*count) * 2)) return false;
    budget -= *count;
    if (budget < 0) return false;
    for (int l = 0; l < *count; ++l) {
      const qint64 ligature = set + *r.u16(set + 2 + l * 2);
      const auto components = r.u16(ligature + 2), second = r.u16(ligature + 4);
      if (!components || *components < 2 || !second) return false;
      seconds[*second] = true;
    }
  }
  return true;
}

// A coverage table of `set`: a list of glyphs, or of runs where that is shorter.
QByteArray coverageOf(const GlyphSet& set) {
  QByteArray glyphs, runs;
  quint32 count = 0, runCount = 0;
  for (quint32 glyph = 0; glyph < kGlyphs; ++glyph) {
    if (!set[glyph]) continue;
    if (glyph == 0 || !set[glyph - 1]) {
      quint32 last = glyph;
      while (last + 1 < kGlyphs && set[last + 1]) ++last;
      put16(runs, glyph);
      put16(runs, last);
      put16(runs, count);
      ++runCount;
    }
    put16(glyphs, glyph);
    ++count;
  }
  QByteArray table;
  const bool asRuns = runs.size() < glyphs.size();
  put16(table, asRuns ? 2 : 1);
  put16(table, asRuns ? runCount : count);
  return table + (asRuns ? runs : glyphs);
}

}  // namespace

QByteArray withoutCodePoints(const QByteArray& font, const QList<char32_t>& dropList) {
  const Reader r(font);
  const qint64 cmapRecord = tableRecord(font, "cmap");
  if (cmapRecord < 0) return {};
  const qint64 cmap = *r.u32(cmapRecord + 8);
  const auto subtables = r.u16(cmap + 2);
  if (!subtables || !r.has(cmap, 4 + qint64(*subtables) * 8)) return {};

  // The fullest Unicode map the font has: format 12 before format 4.
  std::optional<std::vector<Group>> groups;
  for (const int wanted : {12, 4}) {
    for (int i = 0; i < *subtables && !groups; ++i) {
      const quint16 platform = *r.u16(cmap + 4 + i * 8), encoding = *r.u16(cmap + 6 + i * 8);
      const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
      const qint64 at = cmap + *r.u32(cmap + 8 + i * 8);
      const auto format = r.u16(at);
      if (!unicode || !format || *format != wanted) continue;
      groups = wanted == 12 ? readFormat12(r, at) : readFormat4(r, at);
      if (!groups) return {};  // a broken map is not passed over for another
    }
    if (groups) break;
  }
  if (!groups) return {};
  for (const char32_t cp : dropList) drop(*groups, cp);

  const QByteArray f4 = format4(*groups);
  const QByteArray f12 = format12(*groups);
  QByteArray table;
  put16(table, 0);
  put16(table, f4.isEmpty() ? 1 : 2);
  const quint32 head = f4.isEmpty() ? 12 : 20;
  if (!f4.isEmpty()) {
    put16(table, 3);
    put16(table, 1);
    put32(table, head);
  }
  put16(table, 3);
  put16(table, 10);
  put32(table, head + quint32(f4.size()));
  table += f4 + f12;

  return withTable(font, cmapRecord, table);
}

QByteArray withFamilyRenamed(const QByteArray& font, const QString& from, const QString& to) {
  const Reader r(font);
  const qint64 record = tableRecord(font, "name");
  if (record < 0) return {};
  const qint64 at = *r.u32(record + 8);
  const auto format = r.u16(at), count = r.u16(at + 2), storage = r.u16(at + 4);
  if (!format || *format != 0 || !count || !storage || !r.has(at, 6 + qint64(*count) * 12)) return {};
  QByteArray records, strings;
  bool renamed = false;
  for (int i = 0; i < *count; ++i) {
    const qint64 rec = at + 6 + i * 12;
    const quint16 platform = *r.u16(rec), nameId = *r.u16(rec + 6);
    const quint16 length = *r.u16(rec + 8), offset = *r.u16(rec + 10);
    const qint64 start = at + *storage + offset;
    if (!r.has(start, length)) return {};
    QByteArray bytes = font.mid(start, length);
    const bool wide = platform == 0 || platform == 3;  // UTF-16BE; Macintosh names are 8-bit
    if (nameId == 1 || nameId == 16) {
      QString name;
      if (wide) {
        for (qint64 k = 0; k + 1 < bytes.size(); k += 2) name += QChar(qFromBigEndian<quint16>(bytes.constData() + k));
      } else {
        name = QString::fromLatin1(bytes);
      }
      if (name.startsWith(from)) {
        name = to + name.mid(from.size());
        renamed = true;
        bytes.clear();
        for (const QChar c : name) {
          if (wide) put16(bytes, c.unicode());
          else bytes.append(c.toLatin1());
        }
      }
    }
    if (strings.size() + bytes.size() > 0xFFFF) return {};
    records += font.mid(rec, 8);
    put16(records, quint32(bytes.size()));
    put16(records, quint32(strings.size()));
    strings += bytes;
  }
  if (!renamed) return {};
  QByteArray table;
  put16(table, 0);
  put16(table, *count);
  put16(table, 6 + quint32(*count) * 12);
  table += records + strings;
  return withTable(font, record, table);
}

QByteArray withQuickComposition(const QByteArray& font) {
  const Reader r(font);
  const qint64 record = tableRecord(font, "GSUB");
  if (record < 0) return font;
  const auto tableAt = r.u32(record + 8), tableLength = r.u32(record + 12);
  if (!tableAt || !tableLength || !r.has(*tableAt, *tableLength)) return font;
  const QByteArray gsub = font.mid(*tableAt, *tableLength);
  const Reader g(gsub);
  const auto major = g.u16(0), minor = g.u16(2), scripts = g.u16(4), features = g.u16(6), lookups = g.u16(8);
  if (!major || *major != 1 || !minor || *minor > 1 || !scripts || !features || !lookups) return font;
  const qint64 head = *minor == 1 ? 14 : 10;
  const auto variations = *minor == 1 ? g.u32(10) : std::optional<quint32>(0);
  if (!variations) return font;
  const auto featureCount = g.u16(*features), lookupCount = g.u16(*lookups);
  if (!featureCount || !g.has(*features + 2, qint64(*featureCount) * 6)) return font;
  if (!lookupCount || !g.has(*lookups + 2, qint64(*lookupCount) * 2)) return font;

  // Where lookup `i` starts in the table.
  const auto lookupAt = [&](int i) { return qint64(*lookups) + *g.u16(*lookups + 2 + i * 2); };

  // The lookups composition applies.
  std::vector<bool> composing(*lookupCount);
  for (int i = 0; i < *featureCount; ++i) {
    const qint64 featureRecord = *features + 2 + i * 6;
    if (gsub.mid(featureRecord, 4) != "ccmp") continue;
    const qint64 feature = *features + *g.u16(featureRecord + 4);
    const auto count = g.u16(feature + 2);
    if (!count || !g.has(feature + 4, qint64(*count) * 2)) return font;
    for (int k = 0; k < *count; ++k) {
      const quint16 index = *g.u16(feature + 4 + k * 2);
      if (index < *lookupCount) composing[index] = true;
    }
  }

  // Each ligature lookup among them gives its place in the list to a chained context of the
  // same flags, which applies the lookup (moved to the end of the list) where the glyph after
  // is one its ligatures take second. Lookups run in the order of the list, so the place
  // keeps the order; a ligature needs that glyph next (its flags skip the same glyphs in both).
  struct Wrapped {
    int index;
    QByteArray lookup;
  };
  std::vector<Wrapped> wrapped;
  qint64 budget = 1 << 20;
  for (int i = 0; i < *lookupCount; ++i) {
    if (!composing[i]) continue;
    const qint64 lookup = lookupAt(i);
    const auto type = g.u16(lookup), flag = g.u16(lookup + 2), subtables = g.u16(lookup + 4);
    if (!type || *type != 4 || !flag || !subtables || *subtables == 0) continue;
    if (!g.has(lookup + 6, qint64(*subtables) * 2)) continue;
    const auto markSet = (*flag & 0x0010) ? g.u16(lookup + 6 + *subtables * 2) : std::optional<quint16>(0);
    if (!markSet) continue;
    GlyphSet firsts(kGlyphs), seconds(kGlyphs);
    bool read = true;
    for (int s = 0; s < *subtables && read; ++s) {
      read = readLigatures(g, lookup + *g.u16(lookup + 6 + s * 2), firsts, seconds, budget);
    }
    if (!read) continue;
    const QByteArray input = coverageOf(firsts), after = coverageOf(seconds);
    const int header = (*flag & 0x0010) ? 10 : 8;
    constexpr int kContext = 18;
    if (header + kContext + input.size() + after.size() > 0xFFFF) continue;
    QByteArray table;
    put16(table, 6);  // a chained context
    put16(table, *flag);
    put16(table, 1);
    put16(table, header);
    if (*flag & 0x0010) put16(table, *markSet);
    put16(table, 3);  // by coverage: nothing before, the glyph, one glyph after
    put16(table, 0);
    put16(table, 1);
    put16(table, kContext);
    put16(table, 1);
    put16(table, kContext + quint32(input.size()));
    put16(table, 1);
    put16(table, 0);
    put16(table, quint32(*lookupCount + wrapped.size()));
    table += input + after;
    wrapped.push_back({i, table});
  }
  if (wrapped.empty()) return font;
  const qint64 total = *lookupCount + qint64(wrapped.size());
  if (total > 0xFFFF) return font;

  // The new table: its header, the new lookup list, the contexts, then the old table after its
  // header, whose parts keep their own offsets; the header's and the list's move with it.
  const qint64 list = 2 + total * 2;
  qint64 contexts = 0;
  for (const Wrapped& w : wrapped) contexts += w.lookup.size();
  const qint64 shift = list + contexts;
  const auto moved = [&](qint64 offset) { return offset + shift; };
  if (moved(*scripts) > 0xFFFF || moved(*features) > 0xFFFF) return font;
  QByteArray offsets;
  qint64 context = list;
  std::size_t next = 0;
  for (int i = 0; i < *lookupCount; ++i) {
    if (next < wrapped.size() && wrapped[next].index == i) {
      put16(offsets, quint32(context));
      context += wrapped[next++].lookup.size();
      continue;
    }
    const qint64 at = moved(lookupAt(i)) - head;
    if (at > 0xFFFF) return font;
    put16(offsets, quint32(at));
  }
  for (const Wrapped& w : wrapped) {
    const qint64 at = moved(lookupAt(w.index)) - head;
    if (at > 0xFFFF) return font;
    put16(offsets, quint32(at));
  }
  QByteArray table;
  put16(table, 1);
  put16(table, *minor);
  put16(table, quint32(moved(*scripts)));
  put16(table, quint32(moved(*features)));
  put16(table, quint32(head));
  if (*minor == 1) {
    if (*variations && moved(*variations) > 0xFFFFFFFFll) return font;
    put32(table, *variations ? quint32(moved(*variations)) : 0);
  }
  put16(table, quint32(total));
  table += offsets;
  for (const Wrapped& w : wrapped) table += w.lookup;
  table += gsub.mid(head);
  return withTable(font, record, table);
}

}  // namespace orlind::app
