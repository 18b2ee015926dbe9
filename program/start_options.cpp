#include "program/start_options.h"

#include <getopt.h>

namespace vkar {
namespace {

constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// True when name is one of the long options or, as getopt_long takes it, the start of one.
bool NamesAnOption(const std::string& name) {
  for (const option& known : kLongOptions)
    if (known.name != nullptr && !name.empty() && std::string_view(known.name).starts_with(name)) return true;
  return false;
}

}  // namespace

StartOptions ReadCommandLine(int argc, char* argv[]) {
  StartOptions options;
  // Reports are ours, one line; "+" stops at the first argument that is no option.
  opterr = 0;
  optind = 0;  // a fresh scan, whatever was read before
  int c;
  while ((c = getopt_long(argc, argv, "+hV", kLongOptions, nullptr)) != -1) {
    switch (c) {
      case 'h':
        if (options.request == StartRequest::Run) options.request = StartRequest::Help;
        break;
      case 'V':
        if (options.request == StartRequest::Run) options.request = StartRequest::Version;
        break;
      default: {
        options.request = StartRequest::Usage;
        // A long option is reported as written; a short one by its letter (it may stand in a
        // group such as -hx).
        const std::string written = argv[optind - 1];
        const std::size_t equals = written.find('=');
        if (written.starts_with("--") && equals != std::string::npos && NamesAnOption(written.substr(2, equals - 2))) {
          options.problem = "option '" + written.substr(0, equals) + "' takes no value";
        } else if (written.starts_with("--")) {
          options.problem = "unknown option '" + written + "'";
        } else {
          options.problem = std::string("unknown option '-") + static_cast<char>(optopt) + "'";
        }
        return options;
      }
    }
  }
  if (optind < argc) {
    options.request = StartRequest::Usage;
    options.problem = "unexpected argument '" + std::string(argv[optind]) + "'";
  }
  return options;
}

std::string_view UsageLine() { return "usage: vkar [--help | --version]"; }

std::string HelpText(std::string_view driverDir, std::string_view manualPath) {
  std::string text(UsageLine());
  text +=
      "\n"
      "\n"
      "A full-screen menu for file transfers over the serial line. Run it in a\n"
      "terminal of at least 80x25, in the directory that holds vkar.cnf (the serial\n"
      "port 1-4 and the sound option). It writes send.bat or rec.bat and runs the\n"
      "drivers DSZ (Zmodem), MLINK (Megalink) and wxterm (Xmodem) through them.\n"
      "\n"
      "  -h, --help     show this help and exit\n"
      "  -V, --version  show the version and exit\n"
      "\n"
      "Environment:\n"
      "  VKAR_SOUND    the speaker: auto (default), alsa, none, wav:PATH or log:PATH\n"
      "  VKAR_PORT<N>  the serial device the drivers use for port N\n"
      "                (default /dev/ttyS<N-1>)\n"
      "  VKAR_ANSWER_SECONDS\n"
      "                seconds without progress, 1 to 86400, before a driver gives\n"
      "                up on the remote side (default 60)\n"
      "  VKAR_SEND_RESUME\n"
      "                1: a Zmodem send asks the receiver to go on from its partial\n"
      "                file of that name (default 0: it gets the whole file)\n"
      "  VKAR_LOCK_DIR the directory of the port's lock file (default /run/lock,\n"
      "                else /var/lock)\n"
      "  VKAR_LOG      the drivers' transfer log, one line a file (default\n"
      "                $XDG_STATE_HOME/vkar/transfers.log, else\n"
      "                ~/.local/state/vkar/transfers.log); empty: no log\n"
      "  XDG_STATE_HOME\n"
      "                the transfer log's folder, as XDG_STATE_HOME/vkar\n"
      "  HOME          the same, as ~/.local/state/vkar, without XDG_STATE_HOME\n"
      "  VKAR_COMPORT  the port as a plain number, set for the drivers\n"
      "  COMSPEC       the command processor, run as COMSPEC /C send.bat\n"
      "                (unset: each line's words started directly, no shell)\n"
      "  ESCDELAY      milliseconds, 0 to 1000, that tell a lone Esc from a key\n"
      "                sequence (default 25)\n"
      "  TERM          linux (or linux-*): the Linux console's palette sequences;\n"
      "                dumb, emacs or unknown: refused (the cursor cannot move)\n"
      "  PATH          where the drivers and lrzsz are found; the drivers' directory\n"
      "                is appended\n"
      "  PWD           the current directory's name, as the drivers' messages give it\n"
      "\n";
  if (!driverDir.empty()) {
    text += "Drivers: ";
    text += driverDir;
    text += "\n";
  }
  text += "Manual:  man vkar";
  if (!manualPath.empty()) {
    text += "  (or: man ";
    text += manualPath;
    text += ")";
  }
  text += "\n";
  return text;
}

std::string VersionText() { return std::string("vkar ") + VKAR_VERSION + "\n"; }

std::string ReportLine(std::string_view text) {
  std::string line = "vkar: ";
  for (char c : text) line += static_cast<unsigned char>(c) < 32 || c == 127 ? '?' : c;
  line += "\n";
  return line;
}

}  // namespace vkar
