#ifndef APP_PROPERTIES_H
#define APP_PROPERTIES_H

#include <X11/Xresource.h>

#include <set>
#include <string>

// One entry of an enumeration table; a table ends with a null word.
struct PropEnum {
    const char* word;
    int value;
};

// The user's settings file, under the home directory.
constexpr char kUserDefaultsFile[] = ".lumeno-defaults";

extern const PropEnum ZoomSizeProps[];
extern const PropEnum InputSourceProps[];
extern const PropEnum ColorUsageProps[];
extern const PropEnum ResolutionProps[];

// The user's settings, held in one resource database, with typed reads
// and writes and a save that merges into the file under a lock so that
// keys written by other programs survive.
class Properties {
public:
    Properties();
    ~Properties();
    Properties(const Properties&) = delete;
    Properties& operator=(const Properties&) = delete;

    // Reads the file; its entries win over what the store holds.
    void load(const char* file_name);
    // Merges the store into the file. 0 when written, -1 otherwise; the
    // store is never changed by a save. The file keeps every byte this
    // store does not own: comments, directives, blank lines, other
    // programs' settings, their order and spacing. The value of a setting
    // of the store replaces that of its own line in place; a setting
    // without a line of its own is added at the end when the user changed
    // it or when the file gives it no value at all, so a value from an
    // included file is never copied in otherwise. The new text replaces
    // the file only once it is whole on the disk.
    int saveMerge(const char* file_name);
    // What the store holds now is what was loaded: the settings set so
    // far no longer count as changed by the user.
    void settle();

    bool getBoolean(const char* key, bool dflt);
    void setBoolean(const char* key, bool value);
    int getInteger(const char* key, int dflt);
    void setInteger(const char* key, int value);
    // Owned by the database: valid until it changes.
    const char* getString(const char* key, const char* dflt);
    void setString(const char* key, const char* value);
    int getEnum(const char* key, const PropEnum* table, int dflt);
    void setEnum(const char* key, const PropEnum* table, int value);

    // file_name itself when absolute, else under the home directory of
    // the real user's password entry (or itself when there is none).
    static std::string pathName(const char* file_name);

    // How often a refused lock is tried again, a second apart, before
    // the save goes on without it.
    static const int kLockRetries = 2;

private:
    // The file's new text: before with this store's settings merged in;
    // dir is where the file's includes are found.
    std::string merged_text(const std::string& before, const std::string& dir) const;

    XrmDatabase db = nullptr;
    std::set<std::string> changed_;  // keys set to a new value since settle()
};

// Resource-file text of a database, one "name:\tvalue" line per entry.
std::string serialize_database(XrmDatabase db);

#endif
