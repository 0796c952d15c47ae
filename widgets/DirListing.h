#ifndef WIDGETS_DIRLISTING_H
#define WIDGETS_DIRLISTING_H

#include <string>
#include <vector>

// The three texts of one part of the status line: for none, one and
// more than one.
struct CountFormats {
    const char* zero;
    const char* one;
    const char* plural;
};

// One count in its format. The formats are resources and so outside
// text: a format is used only when its one conversion is a single "%d"
// ("%%" stands for "%"); any other format is printed as written.
std::string format_count(const CountFormats& f, int n);

// What the file selection widget lists of one directory: subdirectories
// and files that match the filter, each sorted without regard to case.
// Names beginning with "." are hidden.
class DirListing {
public:
    struct Entry {
        std::string name;
        bool directory;
    };

    // Reads dir; an empty filter matches every file. -1, with the listing
    // empty, when the directory cannot be read.
    int read(const std::string& dir, const std::string& filter);

    // Directories, then files, without hidden names unless show_hidden.
    std::vector<Entry> shown(bool show_hidden) const;

    // Shown directories, shown files, and the hidden entries left out.
    std::string status(const CountFormats& dirs, const CountFormats& files,
                       const CountFormats& hidden, bool show_hidden) const;

    const std::vector<std::string>& directories() const { return dirs_; }
    const std::vector<std::string>& files() const { return files_; }
    int hidden_directories() const { return hidden_dirs_; }
    int hidden_files() const { return hidden_files_; }

private:
    std::vector<std::string> dirs_, files_;
    int hidden_dirs_ = 0, hidden_files_ = 0;
};

#endif
