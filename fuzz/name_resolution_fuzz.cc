// Name resolution against a character-by-character model of the naming
// rules: the same resolved path, the same written last component, the same
// error, for any bytes and either current directory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "files/name_resolution.h"
#include "runtime/run_error.h"

namespace {

// The variant, 0 to 7, picks both drives at once: its remainder by 4 picks the directory of C, and
// from 4 on D has one too. With no directory, a relative name on that drive ends in error 68.
std::optional<std::string> current_directory(char drive, int variant) {
  if (drive == 'C') {
    switch (variant % 4) {
      case 0:
        return std::string();
      case 1:
        return std::string("LOGS\\2024");
      case 2:
        return std::string("A\\B\\C");
      default:
        // These 116 characters make a prefix of 120 with the drive, colon and separators, so a
        // short relative name already reaches the limit of 129.
        return std::string(
            "VERYLONG.DIR\\VERYLONG.DIR\\VERYLONG.DIR\\VERYLONG.DIR\\VERYLONG.DIR\\VERYLONG.DIR"
            "\\VERYLONG.DIR\\VERYLONG.DIR\\VERYLONG.DIR");
    }
  }
  if (drive == 'D' && variant >= 4) return std::string("X");
  return std::nullopt;
}

// After an error both strings stay empty, so two refusals are equal when their numbers are.
struct Outcome {
  int error = 0;
  std::string path;
  std::string written_last;
  bool operator==(const Outcome&) const = default;
};

struct Refused {
  int error;
};

bool separator(char c) { return c == '\\' || c == '/'; }
char raise_letter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
bool refused(unsigned char c) {
  return c < 32 ||
         std::string_view("\"+,:;<=>[]|").find(static_cast<char>(c)) != std::string_view::npos;
}

// Every rule applied as the characters come.
class Model {
 public:
  explicit Model(int variant) : variant_(variant) {}

  // Nothing clears path_ first, so a Model resolves one name only.
  Outcome resolve(std::string_view name) {
    try {
      run(name);
    } catch (const Refused& refusal) {
      return {refusal.error, {}, {}};
    }
    return {0, path_, written_};
  }

 private:
  void put(char c) {
    // The limit holds as characters arrive, so even a component that ".." would remove later can
    // overflow it.
    if (path_.size() == 129) throw Refused{64};
    path_ += c;
  }

  void run(std::string_view name) {
    std::size_t i = 0;
    char drive = 'C';
    if (name.size() >= 2 && name[1] == ':') {
      drive = raise_letter(name[0]);
      i = 2;
    }
    put(drive);
    put(':');
    // A name that starts at the root never asks for the directory, so its drive may have none.
    if (i == name.size() || !separator(name[i])) {
      const std::optional<std::string> directory = current_directory(drive, variant_);
      if (!directory) throw Refused{68};
      put('\\');
      for (char c : *directory) put(c);
      // A root directory is empty; a second separator here would give "C:\\".
      if (!directory->empty()) put('\\');
    }
    start_component();
    for (; i < name.size(); ++i) {
      const char c = name[i];
      if (separator(c)) {
        if (!end_component()) put(c);
        start_component();
        continue;
      }
      take(c);
    }
    end_component();
    // Wildcards are judged on the finished path, so one in a component removed by ".." or past the
    // third extension character does no harm.
    if (path_.find_first_of("*?") != std::string::npos) throw Refused{64};
  }

  void start_component() {
    start_ = path_.size();
    given_.clear();
    written_.clear();
    base_ = extension_ = 0;
    in_extension_ = false;
  }

  void take(char c) {
    given_ += c;
    if (given_.front() == '.') {
      // The dots go into the path, where they count towards its length, until end_component cuts
      // them off.
      if (given_ == "." || given_ == "..") {
        put('.');
        return;
      }
      throw Refused{64};
    }
    if (refused(static_cast<unsigned char>(c))) throw Refused{64};
    if (c == '.') {
      if (in_extension_) throw Refused{64};
      in_extension_ = true;
      write('.', '.');
      return;
    }
    // A ninth base character starts the extension by itself: "abcdefghij" becomes "ABCDEFGH.IJ". A
    // dot after that is a second one and is refused.
    if (!in_extension_ && base_ == 8) {
      in_extension_ = true;
      write('.', '.');
    }
    if (in_extension_) {
      // Further extension characters are dropped from both spellings, though refused ones still
      // raise the error above.
      if (extension_ < 3) {
        write(raise_letter(c), c);
        ++extension_;
      }
    } else {
      write(raise_letter(c), c);
      ++base_;
    }
  }

  void write(char resolved, char as_given) {
    put(resolved);
    written_ += as_given;
  }

  // Removes "." and ".." with what they remove; true when the component
  // went, so its separator is not written.
  bool end_component() {
    if (given_ != "." && given_ != "..") return false;
    path_.resize(start_);
    written_.clear();
    if (given_ == "..") {
      if (path_.size() == 3) throw Refused{64};
      // The search starts before the trailing separator: "C:\LOGS\2024\" has 13 characters, the
      // search from index 11 finds the separator at 7, and "C:\LOGS\" stays.
      path_.resize(path_.find_last_of("\\/", path_.size() - 2) + 1);
    }
    return true;
  }

  int variant_;
  std::string path_;
  std::size_t start_ = 0;
  std::string given_;
  std::string written_;
  int base_ = 0;
  int extension_ = 0;
  bool in_extension_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 400) return 0;
  const int variant = data[0] % 8;
  const std::string_view name(reinterpret_cast<const char*>(data) + 1, size - 1);
  Outcome outcome;
  try {
    const kelpix::host::DiskName resolved = kelpix::files::resolve_name(
        name, 'C', [variant](char drive) { return current_directory(drive, variant); });
    outcome = {0, resolved.resolved, resolved.written_last};
  } catch (const kelpix::runtime::RunError& error) {
    outcome = {error.number, {}, {}};
  }
  // Any exception other than RunError escapes and stops the fuzzer as well.
  if (!(outcome == Model(variant).resolve(name))) std::abort();
  return 0;
}
