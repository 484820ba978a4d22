#include "platform/profile/Profile.h"

#include "platform/System.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---- Reading the layout ----

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isLineEnd(char c) {
    return c == '\r' || c == '\n';
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// A name as it is compared: trimmed, cut to its limit, and trimmed again so that a cut never
// leaves a blank that the next read would strip. Names of ordinary length are used in place;
// storage holds the cut copy of an overlong one.
std::string_view normalName(std::string_view name, std::string& storage) {
    name = trimBlanks(name);
    if (name.size() <= MaxProfileNameChars) {
        return name;
    }
    storage = CutChars(std::string(name), MaxProfileNameChars);
    return trimBlanks(storage);
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// wanted is already normal; the name from the file is made so here.
bool sameName(std::string_view fromFile, std::string_view wanted) {
    std::string storage;
    fromFile = normalName(fromFile, storage);
    if (fromFile.size() != wanted.size()) {
        return false;
    }
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (asciiLower(fromFile[i]) != asciiLower(wanted[i])) {
            return false;
        }
    }
    return true;
}

std::string_view unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// One line of the file: its text is [begin, end), its line end [end, next).
struct Line {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t next = 0;
    bool hasLineEnd() const { return next > end; }
};

// Walks the lines of a file's text once, from after a byte order mark.
class LineWalker {
public:
    explicit LineWalker(std::string_view text) : text_(text) {
        if (text_.starts_with(byteOrderMark)) {
            pos_ = byteOrderMark.size();
        }
    }

    bool next(Line& line) {
        if (pos_ >= text_.size()) {
            return false;
        }
        line.begin = pos_;
        std::size_t end = text_.find_first_of("\r\n", pos_);
        if (end == std::string_view::npos) {
            end = text_.size();
        }
        line.end = end;
        if (end < text_.size()) {
            ++end;
            if (text_[end - 1] == '\r' && end < text_.size() && text_[end] == '\n') {
                ++end;
            }
        }
        line.next = end;
        pos_ = end;
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

enum class LineKind { Blank, Comment, Section, Key, Ignored };

struct ParsedLine {
    LineKind kind = LineKind::Ignored;
    std::string_view name;      // of a section or key, untrimmed
    std::string_view value;     // of a key, trimmed, quotes still on
    std::size_t valueBegin = 0; // offset in the file of the first byte after "=" and blanks
};

ParsedLine parseLine(std::string_view text, const Line& line) {
    ParsedLine parsed;
    const std::string_view whole = text.substr(line.begin, line.end - line.begin);
    const std::string_view trimmed = trimBlanks(whole);
    if (trimmed.empty()) {
        parsed.kind = LineKind::Blank;
        return parsed;
    }
    if (trimmed.front() == ';') {
        parsed.kind = LineKind::Comment;
        return parsed;
    }
    if (trimmed.front() == '[') {
        const std::size_t close = trimmed.find(']');
        if (close == std::string_view::npos) {
            return parsed; // an unclosed header is no header, and no key either
        }
        parsed.kind = LineKind::Section;
        parsed.name = trimmed.substr(1, close - 1);
        return parsed;
    }
    const std::size_t equals = whole.find('=');
    if (equals == std::string_view::npos || trimBlanks(whole.substr(0, equals)).empty()) {
        return parsed;
    }
    parsed.kind = LineKind::Key;
    parsed.name = whole.substr(0, equals);
    std::size_t valueBegin = equals + 1;
    while (valueBegin < whole.size() && isBlank(whole[valueBegin])) {
        ++valueBegin;
    }
    parsed.value = trimBlanks(whole.substr(valueBegin));
    parsed.valueBegin = line.begin + valueBegin;
    return parsed;
}

// ---- File access ----

// Reads the whole of a file opened without blocking. Only regular files are read: a FIFO or
// device named as the settings file must not hang the program or feed it endless input.
bool readRegularFile(int fd, std::string& content) {
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        errno = EINVAL;
        return false;
    }
    content.clear();
    if (info.st_size > 0) {
        content.reserve(static_cast<std::size_t>(info.st_size));
    }
    std::array<char, 65536> buffer;
    for (;;) {
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            return true;
        }
        content.append(buffer.data(), static_cast<std::size_t>(got));
    }
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closing reports the last deferred write error on some file systems, so it is checked.
    int reset() {
        int result = 0;
        if (fd_ >= 0) {
            result = close(fd_);
            fd_ = -1;
        }
        return result;
    }

private:
    int fd_;
};

} // namespace

std::optional<std::string> ReadProfileValue(const std::string& fileName, const std::string& section,
                                            const std::string& key) {
    std::string content;
    {
        FileDescriptor file(open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!file.valid() || !readRegularFile(file.get(), content)) {
            return std::nullopt;
        }
    }
    std::string sectionStorage;
    std::string keyStorage;
    const std::string_view wantedSection = normalName(section, sectionStorage);
    const std::string_view wantedKey = normalName(key, keyStorage);

    LineWalker walker(content);
    Line line;
    bool inSection = false;
    while (walker.next(line)) {
        const ParsedLine parsed = parseLine(content, line);
        if (parsed.kind == LineKind::Section) {
            if (inSection) {
                return std::nullopt; // a later section of the same name does not count
            }
            inSection = sameName(parsed.name, wantedSection);
        } else if (inSection && parsed.kind == LineKind::Key && sameName(parsed.name, wantedKey)) {
            return CutChars(std::string(unquote(parsed.value)), MaxStringChars);
        }
    }
    return std::nullopt;
}

namespace {

// ---- Writing the layout ----

bool hasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != text.npos;
}

// A value with blanks at either end, or inside a pair of quotes, would lose them on reading;
// one more pair of quotes around it is removed on reading and keeps them.
std::string encodeValue(const std::string& value) {
    if (value.empty()) {
        return value;
    }
    const bool quoted = unquote(value).size() != value.size();
    if (quoted || isBlank(value.front()) || isBlank(value.back())) {
        return '"' + value + '"';
    }
    return value;
}

// A name that another line could not be told apart from, or that would read back as
// something else, is refused rather than written.
bool writableSection(std::string_view name) {
    return !name.empty() && !hasLineBreak(name) && name.find(']') == name.npos;
}

bool writableKey(std::string_view name) {
    return !name.empty() && !hasLineBreak(name) && name.find('=') == name.npos &&
           name.front() != ';' && name.front() != '[';
}

std::string lineEndOf(std::string_view content) {
    const std::size_t first = content.find_first_of("\r\n");
    if (first == content.npos || content[first] == '\n') {
        return "\n";
    }
    if (first + 1 < content.size() && content[first + 1] == '\n') {
        return "\r\n";
    }
    return "\r";
}

// A new line ends as the line before it does. In a file whose line ends are mixed, a CR from
// the file's style followed by a line of the file that starts with LF would read as one CRLF,
// and a blank line of the file would vanish into the new line's end.
std::string lineEndAfter(const std::string& content, const Line& line, const std::string& style) {
    return line.hasLineEnd() ? content.substr(line.end, line.next - line.end) : style;
}

std::string withValue(const std::string& content, std::string_view section, std::string_view key,
                      const std::string& encodedValue) {
    const std::string lineEnd = lineEndOf(content);
    const std::string keyText = std::string(key) + "=" + encodedValue;

    LineWalker walker(content);
    Line line;
    bool inSection = false;
    bool sectionFound = false;
    Line anchor; // the line after which a missing key goes
    bool sawText = false;
    bool lastLineBlank = false;
    while (walker.next(line)) {
        const ParsedLine parsed = parseLine(content, line);
        lastLineBlank = parsed.kind == LineKind::Blank;
        sawText = sawText || !lastLineBlank;
        if (parsed.kind == LineKind::Section) {
            if (inSection) {
                break;
            }
            if (!sectionFound && sameName(parsed.name, section)) {
                inSection = sectionFound = true;
                anchor = line;
            }
        } else if (inSection) {
            if (parsed.kind == LineKind::Key && sameName(parsed.name, key)) {
                return content.substr(0, parsed.valueBegin) + encodedValue +
                       content.substr(line.end);
            }
            // Comments at the end of a section usually introduce the next one, so a new key
            // goes above them, after the last line that belongs to the section itself.
            if (parsed.kind == LineKind::Key || parsed.kind == LineKind::Ignored) {
                anchor = line;
            }
        }
    }
    if (sectionFound) {
        std::string insertion = anchor.hasLineEnd()
                                    ? keyText + lineEndAfter(content, anchor, lineEnd)
                                    : lineEnd + keyText + lineEnd;
        return content.substr(0, anchor.next) + insertion + content.substr(anchor.next);
    }
    std::string result = content;
    std::string end = lineEnd;
    const bool onlyMark = content == byteOrderMark;
    if (!content.empty() && !onlyMark) {
        if (!isLineEnd(content.back())) {
            result += lineEnd;
        } else {
            end = lineEndAfter(content, line, lineEnd); // line is the file's last
        }
        if (sawText && !lastLineBlank) {
            result += end; // one blank line between sections
        }
    }
    result += "[" + std::string(section) + "]" + end + keyText + end;
    return result;
}

std::array<std::atomic<int>, 4> writeFaults{};

int injectedFault(ProfileWriteStep step) {
    return writeFaults[static_cast<int>(step)].load();
}

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == path.npos ? std::string() : path.substr(0, slash + 1);
}

// Follows a chain of symbolic links to the file it finally names, which need not exist yet.
// Replacing the link itself would turn it into a plain file and leave its target stale.
int finalTarget(const std::string& fileName, std::string& target) {
    constexpr int maxLinks = 40;
    target = fileName;
    for (int i = 0; i < maxLinks; ++i) {
        struct stat info {};
        if (lstat(target.c_str(), &info) != 0) {
            return errno == ENOENT ? 0 : errno;
        }
        if (!S_ISLNK(info.st_mode)) {
            return 0;
        }
        std::string link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        const ssize_t length = readlink(target.c_str(), link.data(), link.size());
        if (length < 0) {
            return errno;
        }
        if (static_cast<std::size_t>(length) >= link.size()) {
            return ENAMETOOLONG; // the link changed while it was read
        }
        link.resize(static_cast<std::size_t>(length));
        target = link.starts_with('/') ? link : directoryOf(target) + link;
    }
    return ELOOP;
}

// Creates a new file beside target, with a name nobody else uses. Its permission bits start
// from 0666 less the umask, as those of a file created directly would.
int createTemporary(const std::string& target, std::string& name) {
    static std::atomic<unsigned> counter{0};
    constexpr int attempts = 100;
    for (int i = 0; i < attempts; ++i) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        name = target + "." + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
               std::to_string(static_cast<uint64_t>(now) % 1000000) + ".tmp";
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

int writeAll(int fd, const std::string& content) {
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t wrote = write(fd, content.data() + done, content.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return 0;
}

// Writes content to a temporary file beside target and renames it over target. On failure
// the temporary file is removed and target is untouched.
int replaceFile(const std::string& target, const std::string& content, const struct stat* oldInfo) {
    std::string temporaryName;
    int error = injectedFault(ProfileWriteStep::CreateTemporary);
    FileDescriptor temporary(error != 0 ? -1 : createTemporary(target, temporaryName));
    if (error == 0 && !temporary.valid()) {
        error = errno;
    }
    if (error != 0) {
        return error;
    }
    if (oldInfo != nullptr) {
        if (fchmod(temporary.get(), oldInfo->st_mode & 07777) != 0) {
            error = errno;
        }
        // Only root can give the file back to another owner; anyone else writes a file they
        // own already, so a refusal here changes nothing that matters.
        [[maybe_unused]] const int owned =
            fchown(temporary.get(), oldInfo->st_uid, oldInfo->st_gid);
    }
    if (error == 0) {
        error = injectedFault(ProfileWriteStep::Write);
    }
    if (error == 0) {
        error = writeAll(temporary.get(), content);
    }
    if (error == 0) {
        error = injectedFault(ProfileWriteStep::Flush);
    }
    if (error == 0 && fsync(temporary.get()) != 0) {
        error = errno;
    }
    if (temporary.reset() != 0 && error == 0) {
        error = errno;
    }
    if (error == 0) {
        error = injectedFault(ProfileWriteStep::Rename);
    }
    if (error == 0 && rename(temporaryName.c_str(), target.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        unlink(temporaryName.c_str());
        return error;
    }
    // The rename itself lasts only once the directory is on disk; the file is whole either
    // way, so a directory that cannot be synced does not fail the write.
    const std::string directory = directoryOf(target);
    FileDescriptor dir(
        open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) {
        fsync(dir.get());
    }
    return 0;
}

} // namespace

int WriteProfileValue(const std::string& fileName, const std::string& section,
                      const std::string& key, const std::string& value) {
    std::string sectionStorage;
    std::string keyStorage;
    const std::string_view sectionName = normalName(section, sectionStorage);
    const std::string_view keyName = normalName(key, keyStorage);
    if (!writableSection(sectionName) || !writableKey(keyName) || hasLineBreak(value)) {
        return EINVAL;
    }

    std::string target;
    if (int error = finalTarget(fileName, target); error != 0) {
        return error;
    }
    std::string content;
    struct stat oldInfo {};
    bool exists = false;
    {
        // Opening for writing checks that the file may be changed: the rename below needs only
        // the directory to be writable and would otherwise replace a read-only file.
        FileDescriptor old(open(target.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        if (old.valid()) {
            if (!readRegularFile(old.get(), content) || fstat(old.get(), &oldInfo) != 0) {
                return errno;
            }
            exists = true;
        } else if (errno != ENOENT) {
            return errno;
        }
    }
    const std::string updated = withValue(content, sectionName, keyName, encodeValue(value));
    return replaceFile(target, updated, exists ? &oldInfo : nullptr);
}

void SetProfileWriteFault(ProfileWriteStep step, int error) {
    writeFaults[static_cast<int>(step)].store(error);
}
