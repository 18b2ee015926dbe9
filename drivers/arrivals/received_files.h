#pragma once
// The files a receive brings, collected in a private directory beside where they stay
// (receiving_dir.h), then put in place in the destination without ever replacing a file there: a
// whole one under its own name or the next free one (NAME.1, NAME.2, ...), one cut short as
// NAME.part. A name V-KAR takes for a file of its own (vkar.cnf, send.bat, rec.bat, in any case
// of their letters) is never given to a received file: it counts as taken.
// The name is the remote side's, so it is taken with care: a file that came with folders
// (sub/b.txt) is kept by its last name component in the destination itself, no folder made and
// no symbolic link followed, and a name that begins with a dot (.bashrc, .profile) is kept with
// the dot made "_" (_bashrc), so that it never plants a hidden file the user's shell runs.
// Data, never programs: each file put in place gets mode 0666 less the umask.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "drivers/arrivals/receiving_dir.h"
#include "drivers/zmodem/zmodem_file.h"

namespace line {

// The name a received file is kept under in the destination: its last name component (no
// folder is made from a name the remote side chose), a leading dot made "_" so that it never
// lands as a hidden file (.profile, .ssh) the user's shell would read.
std::string VisibleName(const std::string& path);

// A file lrzsz announced with its size.
struct AnnouncedSize {
  std::string name;
  long long size = 0;
};

// A file rz went on with from a partial file of the destination (part_resume.h).
struct ResumedPart {
  std::string path;       // rz's name for it in its directory: the name as sent, or the name it
                          // was moved out of the way to (NAME.0) when another came under it
  std::string name;       // the name as sent
  int occurrence = 0;     // how many files of that name the receive had offered before it
  std::string partName;   // the part in the destination
  long long partBytes = 0;
  dev_t dev = 0;          // the part as it was copied, so that only that one is removed
  ino_t ino = 0;
  long long from = 0;     // where rz went on from, as its report said
};

// What a Zmodem receive knows of the parts: the files gone on with, and every file offered.
struct PartsSeen {
  std::vector<ResumedPart> resumed;
  std::vector<ZfileOffer> offers;
};

// One file put in place.
struct KeptFile {
  std::string name;      // the name it got in the destination
  long long size = 0;    // its bytes
  bool whole = false;
  std::string wanted;    // the name it was to get (visible, .part when not whole), when that was free
  long long from = 0;    // it went on from byte `from` of a partial file; 0: from its beginning
  std::string path;      // the name it came under, as lrzsz wrote it
};

struct Keeping {
  std::vector<KeptFile> files;  // in the order they were put in place
  int whole = 0;
  long long wholeBytes = 0;
  int parts = 0;
  long long partBytes = 0;      // of the last partial file
  std::string failed;           // the name that could not be put in place (the rest stays in dir); empty: none
};

// Whether V-KAR would take a file of this name for one of its own: its configuration or its
// command files, the letters A to Z in any case, as its own look-up matches them.
bool IsOwnFileName(const std::string& name);

// Puts the files that arrived in dir (each by its path, bytewise order) in place in destination
// (a directory descriptor), each under its visible name (see above). A file is whole when it has
// at least its announced size (announced by its path as sent), or, without one, when the
// transfer endedWell; an empty file that is not whole is left out. For each partial file kept,
// and each whole one kept under another name than it was sent under, `say` is handed the line
// that tells what became of it, names in their shown form (ShownText). Stops at the first file
// that cannot be put in place (Keeping::failed).
//
// With parts: a file that went on from a part, once whole, takes the part's place (the part and
// its record are removed); cut short again but longer than the part, it is the part now (kept as
// NAME.part with its record); no longer, it is dropped and the part stays as it was. Every other
// partial file offered with its size and time gets its record. Nothing else is removed.
Keeping KeepReceived(const ReceivingDir& dir, int destination, const std::vector<AnnouncedSize>& announced,
                     bool endedWell, const std::string& me, const std::function<void(const std::string&)>& say,
                     const PartsSeen& parts = {});

// Whether a name the far end sent can name no file: empty, ending in a slash, or its last
// component "." or "..". rz declines such a file and goes on with the next.
bool NamesNoFile(const std::string& name);

// Why rz refused a file for its name (its "Security Violation"), for a closing line: the name
// is absolute, or it leads out of the current directory.
std::string RefusedNameReason(const std::string& name);

}  // namespace line
