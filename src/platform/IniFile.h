// Stands in for the class library's INI-file object: one settings file, named by its full
// path, read and written a key at a time as text, whole number or flag.
#pragma once

#include <cstdint>
#include <string>

// Keeps only the file's path; every read and every write is a complete access of its own to
// the file, so what one object writes the next read of any object sees.
class TIniFile {
public:
    // Touches no file.
    explicit TIniFile(const std::string& fileName);

    const std::string& FileName() const { return fileName_; }

    // The stored value, cut to MaxStringChars characters, or def when the key, its section or
    // the file is missing.
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& def) const;
    // The stored whole number, with a leading "0x" or "0X" taken as "$"; def when the key is
    // missing or its value is no valid number.
    int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const;
    // True when the stored whole number is not zero; def when there is none.
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;

    // Each write raises EIniFileException when the file cannot be written.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int32_t value);
    void WriteBool(const std::string& section, const std::string& key, bool value);

private:
    std::string fileName_;
};
