#ifndef HYPERHELP_HELPFILE_H
#define HYPERHELP_HELPFILE_H

#include <string>
#include <vector>

// A help file: a title and numbered topics, in this plain form:
//
//   # a comment
//   .title Lumeno Video Help
//   .topic 4200 The control panel
//   Text of the topic, up to the next .topic line.
//
// A line starting ".." stands for one starting ".". Toolkit-free.
class HelpFile {
public:
    struct Topic {
        int number;
        std::string title;
        std::string text;
    };

    // False with a "file:line: reason" text in error() when the file
    // cannot be read or is not of this form.
    bool load(const std::string& path);
    bool parse(const std::string& content, const std::string& name);

    const std::string& title() const { return title_; }
    const std::vector<Topic>& topics() const { return topics_; }
    const Topic* find(int number) const;
    const std::string& error() const { return error_; }
    // The contents page: the title and one line per topic.
    std::string contents() const;

    // s without blanks, tabs and line ends at either end.
    static std::string trim(const std::string& s);

    // Files larger than this are refused, not read.
    static const size_t kMaxBytes = 1 << 20;

private:
    bool fail(const std::string& name, int line, const std::string& why);

    std::string title_;
    std::vector<Topic> topics_;
    std::string error_;
};

#endif
