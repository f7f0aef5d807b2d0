// Memory files, streams, the value walk and the base file of the fuzz target.
#include "fuzz_support.h"
#include "persist/file_strategy.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>

MemFile::MemFile(const Bytes& bytes) : _file(nullptr) { Open(bytes.data(), bytes.size()); }

MemFile::MemFile(const unsigned char* data, size_t size) : _file(nullptr) { Open(data, size); }

// On either failure _file stays null, which the constructors set beforehand, so File() then
// returns null. Once fdopen succeeds the stream owns fd, and the destructor's fclose releases
// both; until then fd has to be closed by hand.
void MemFile::Open(const unsigned char* data, size_t size) {
  int fd = memfd_create("vellum-fuzz", MFD_CLOEXEC);
  if (fd < 0) return;
  _file = fdopen(fd, "w+b");
  if (_file == nullptr) {
    close(fd);
    return;
  }
  // The size test lets BaseFile pass a null pointer with size 0 to start from an empty file.
  if (size > 0) fwrite(data, 1, size, _file);
  // Bytes still in the stdio buffer would be missing for a reader that maps the descriptor.
  fflush(_file);
  rewind(_file);
}

MemFile::~MemFile() {
  if (_file != nullptr) fclose(_file);
}

// Reads from the start in 4096-byte pieces and leaves the stream positioned at its end.
Bytes MemFile::Contents() const {
  Bytes bytes;
  if (_file == nullptr) return bytes;
  fflush(_file);
  rewind(_file);
  unsigned char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, _file)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  return bytes;
}

t4_i64 MemStream::Read(void* buffer, t4_i64 length) {
  if (length <= 0 || _pos >= _size) return 0;
  // length is known to be positive here, so the cast cannot wrap. With 10 bytes and _pos at 8, a
  // request for 4 yields 2 and the next one yields 0.
  size_t n = (size_t)length < _size - _pos ? (size_t)length : _size - _pos;
  memcpy(buffer, _data + _pos, n);
  _pos += n;
  return (t4_i64)n;
}

bool MemStream::Write(const void* buffer, t4_i64 length) {
  if (length > 0) written.insert(written.end(), (const unsigned char*)buffer, (const unsigned char*)buffer + length);
  return true;
}

namespace {

// budget and hash are shared by the whole recursion, so the limit covers all nested views together
// rather than each one.
struct Walker {
  long budget;
  uint64_t hash = 1469598103934665603ull;

  void Mix(const void* data, size_t n) {
    const unsigned char* p = (const unsigned char*)data;
    for (size_t i = 0; i < n; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
  }
  void Mix(t4_i64 v) { Mix(&v, sizeof v); }

  void Walk(const c4_View& view, int depth) {
    // The budget is charged only after a subview's walk returns, so a chain of first-cell subviews
    // descends without spending any. The depth limit is what bounds the stack there.
    if (budget <= 0 || depth > 200) return;
    int rows = view.GetSize(), cols = view.NumProperties();
    Mix(rows);
    Mix(cols);
    const char* desc = view.Description();
    if (desc != nullptr) Mix(desc, strlen(desc));
    for (int c = 0; c < cols; ++c) {
      const c4_Property& prop = view.NthProperty(c);
      Mix(prop.Type());
      Mix(prop.Name(), strlen(prop.Name()));
    }
    for (int r = 0; r < rows && budget > 0; ++r) {
      for (int c = 0; c < cols && budget > 0; ++c, --budget) {
        const c4_Property& prop = view.NthProperty(c);
        if (prop.Type() == 'V') {
          c4_View sub = c4_ViewRef(view[r], prop);
          Walk(sub, depth + 1);
        } else {
          c4_Bytes value;
          view.GetItem(r, c, value);
          // Mixing the size first keeps neighbouring values apart: "ab","c" and "a","bc" have the
          // same bytes in a row but different sizes.
          Mix(value.Size());
          Mix(value.Contents(), (size_t)value.Size());
        }
      }
    }
  }
};

}  // namespace

// When the budget runs out, the hash covers only the values reached, so equal hashes say nothing
// about the rest.
uint64_t WalkStorage(const c4_View& view, long budget) {
  Walker w;
  w.budget = budget;
  w.Walk(view, 0);
  return w.hash;
}

Bytes BaseFile() {
  MemFile file(nullptr, 0);
  {
    c4_FileStrategy strategy(file.File());
    c4_Storage storage(strategy, false, c4_Storage::kReadWrite);
    storage.SetStructure("people[name:S,age:I,big:L,score:F,exact:D,photo:B,pets[kind:S,legs:I]],empty[x:I]");
    c4_View people = storage.View("people");
    c4_StringProp name("name");
    c4_IntProp age("age"), legs("legs");
    c4_LongProp big("big");
    c4_FloatProp score("score");
    c4_DoubleProp exact("exact");
    c4_BytesProp photo("photo");
    c4_ViewProp pets("pets");
    c4_StringProp kind("kind");
    std::string memo(12000, 'm');
    for (int i = 0; i < 5; ++i) {
      people.SetSize(i + 1);
      c4_RowRef row = people[i];
      name(row) = (std::string("person") + (char)('a' + i)).c_str();
      age(row) = 20 + i;
      // Runs from 2^33 to 2^37, so no value fits in 32 bits.
      big(row) = (t4_i64)1 << (33 + i);
      score(row) = 0.5 * i;
      exact(row) = 1.0 / (i + 1);
      photo(row) = i == 2 ? c4_Bytes(memo.data(), (t4_i64)memo.size()) : c4_Bytes("xyz", 3);
      c4_View sub = pets(row);
      // Row i gets i pets, so row 0 keeps an empty subview and row 4 holds four: dog, cat, dog,
      // cat with 4, 3, 4, 3 legs.
      for (int k = 0; k < i; ++k) {
        sub.SetSize(k + 1);
        kind(sub[k]) = k % 2 ? "cat" : "dog";
        legs(sub[k]) = 4 - k % 2;
      }
    }
    storage.Commit();
  }
  // Read after the inner block, once the storage and its strategy are gone but while the memory
  // file is still open.
  return file.Contents();
}
