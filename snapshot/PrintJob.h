#ifndef SNAPSHOT_PRINTJOB_H
#define SNAPSHOT_PRINTJOB_H

#include <string>
#include <vector>

class DigitalImage;

// Printing a still through the system's spooler.
namespace print {

// Where a w x h picture goes on the page: one point per pixel, 10 points
// from the lower-left corner, landscape turned by 90 degrees.
struct PageGeometry {
    float centerX, centerY, destWidth, destHeight, orientation;
};
PageGeometry page_geometry(int w, int h, bool portrait);

// The spooler's argument vector: -s -c, the title, -d and the printer
// only when a printer is named, then the file. Each value is one
// argument; nothing is read by a shell.
std::vector<std::string> spooler_arguments(const std::string& spooler, const std::string& title,
                                           const std::string& printer, const std::string& file);

// Writes the picture as PostScript into a new private file in /tmp
// (mkstemp, mode 0600, written through its descriptor) and starts the
// spooler on it, detached; the file is removed when the spooler ends.
// -1, with the file gone and nothing started, when the PostScript could
// not be written or the job not started; errno then holds the reason
// (ENOENT or EACCES for a spooler that is missing or cannot be run).
// With result_fd, *result_fd is the read end of a pipe (close-on-exec,
// non-blocking) on which the spooler's end arrives as one job_status.
int print_image(DigitalImage& image, const char* spooler, const char* title, const char* printer,
                bool portrait, int* result_fd = nullptr);

// How a spooler ended, as the pipe of print_image carries it: the exit
// status, or 128 plus the signal that ended it.
struct JobStatus {
    int code;
};
// Reads the status from fd; false while it has not arrived, and code
// -1 when the job went without saying.
bool read_job_status(int fd, JobStatus* status);

}  // namespace print

#endif
