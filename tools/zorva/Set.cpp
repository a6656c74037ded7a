// SPDX-License-Identifier: Apache-2.0
// zorva set: stores a handle of opened paths, inherited descriptors and integers under a name.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <cutils/native_handle.h>

#include "Cli.h"
#include "Commands.h"
#include "Printable.h"
#include "Service.h"

namespace zorva_cli {

using ::android::hardware::hidl_handle;

namespace {

// Turns the words of one command line into a native handle and hands it to the service in a single
// SetAppFlag call. parse sorts the words into SetOptions; run then checks the inherited
// descriptors, opens the paths, builds the handle and only then connects, so a bad option or a
// path that cannot be opened ends the command before the service is contacted. Guard objects in
// run close the opened descriptors and free the handle, on a normal return and when an exception
// unwinds it.
constexpr char kUsage[] =
        "usage: zorva set NAME [PATH ...] [--fd N ...] [--int N ...] [--write] [--null]\n"
        "                 [--wait SECONDS] [--timeout SECONDS]\n"
        "\n"
        "Stores under NAME a handle of the descriptors of the opened PATHs and the inherited\n"
        "descriptors N, in the order given, then the integers, replacing what NAME held.\n"
        "With none of them it stores a handle with no data (0 descriptors, 0 integers).\n"
        "\n"
        "  --fd N           an inherited descriptor (it must be open), e.g. --fd 3 3<file\n"
        "  --int N          a 32-bit integer\n"
        "  --write          open the PATHs read-write (default: read-only)\n"
        "  --null           store \"no native handle\" instead of a handle with no data\n"
        "  --               every word after it is a PATH\n"
        "\n"
        "Exit status: 0 when stored, 1 when it failed, 2 on a usage error.\n";

// One descriptor of the handle, in command-line order: a path to open or an inherited number.
struct Source {
    // An empty path marks an inherited descriptor; run tells the two kinds apart by that alone.
    std::string path;
    int fd = -1;
};

struct SetOptions {
    CommonOptions common;
    std::string name;
    bool haveName = false;
    std::vector<Source> sources;
    std::vector<int32_t> ints;
    bool write = false;
    bool null = false;
};

// The first word that is not an option becomes NAME, wherever it stands, and later ones become
// paths: "cam a --fd 3 b" gives NAME cam and the sources a, 3, b.
SetOptions parse(Args& args, const Command& self) {
    SetOptions options;
    bool pathsOnly = false;
    while (!args.done()) {
        const char* word = args.next();
        // One leading dash does not make an option, so "-x" is a plain word. An empty word stops
        // at the first comparison, before word[1] is read past its end.
        const bool option = !pathsOnly && word[0] == '-' && word[1] == '-';
        if (!option) {
            if (!options.haveName) {
                options.name = word;
                options.haveName = true;
            } else {
                options.sources.push_back({word, -1});
            }
            continue;
        }
        if (takeCommonOption(word, args, self, &options.common)) continue;
        if (strcmp(word, "--fd") == 0) {
            options.sources.push_back({"", parseFd(args.valueOf(word))});
        } else if (strcmp(word, "--int") == 0) {
            options.ints.push_back(parseInt32(args.valueOf(word), "integer"));
        } else if (strcmp(word, "--write") == 0) {
            options.write = true;
        } else if (strcmp(word, "--null") == 0) {
            options.null = true;
        } else if (strcmp(word, "--") == 0) {
            pathsOnly = true;
        } else {
            unknownOption(word);
        }
    }
    if (!options.haveName) usageError("missing NAME");
    // Checked after the loop so that --null conflicts with a source or integer on either side of
    // it.
    if (options.null && (!options.sources.empty() || !options.ints.empty())) {
        usageError("--null stores no handle: it takes no PATH, --fd or --int");
    }
    return options;
}

// Closes the descriptors this command opened (not the inherited ones) when it ends.
struct Opened {
    ~Opened() {
        for (int fd : fds) close(fd);
    }
    std::vector<int> fds;
};

int run(Args& args, const Command& self) {
    const SetOptions options = parse(args, self);
    // Inherited numbers are checked before any path is opened: an open could take a number
    // that was not inherited and make the check pass.
    for (const Source& source : options.sources) {
        if (source.path.empty() && fcntl(source.fd, F_GETFD) < 0) {
            fail("descriptor " + std::to_string(source.fd) + " is not open");
        }
    }
    Opened opened;
    std::vector<int> fds;
    const int mode = options.write ? O_RDWR : O_RDONLY;
    for (const Source& source : options.sources) {
        if (!source.path.empty()) {
            // Without O_CREAT a missing path is an error. O_NOCTTY keeps a terminal given as PATH
            // from becoming the controlling terminal.
            const int fd = open(source.path.c_str(), mode | O_CLOEXEC | O_NOCTTY);
            if (fd < 0) fail("cannot open " + source.path + ": " + strerror(errno));
            opened.fds.push_back(fd);
        }
        // Keeps command-line order across both kinds: for "a --fd 3 b", with a opened as 4 and b
        // as 5, fds is 4, 3, 5 while opened.fds is 4, 5.
        fds.push_back(source.path.empty() ? source.fd : opened.fds.back());
    }

    // Stays null for --null; with no sources or integers the create call below still gives a real
    // handle, with both counts 0.
    native_handle_t* native = nullptr;
    if (!options.null) {
        native = native_handle_create(static_cast<int>(fds.size()),
                                      static_cast<int>(options.ints.size()));
        if (native == nullptr)
            usageError("a handle holds at most " + std::to_string(NATIVE_HANDLE_MAX_FDS) +
                       " descriptors and " + std::to_string(NATIVE_HANDLE_MAX_INTS) + " integers");
        // Descriptors must fill the front of data, because a reader splits it at numFds: two
        // descriptors and the integers 7, -1 put 7 in data[2] and -1 in data[3].
        for (size_t i = 0; i < fds.size(); ++i) native->data[i] = fds[i];
        for (size_t i = 0; i < options.ints.size(); ++i) {
            native->data[fds.size() + i] = options.ints[i];
        }
    }
    // The handle only lists the descriptors; Opened closes the ones this command opened.
    struct Deleter {
        native_handle_t* native;
        ~Deleter() {
            if (native != nullptr) native_handle_delete(native);
        }
    } deleter{native};

    {
        // connectService leaves the deadline stopped, so waitOn has to start it again before the
        // call to the service.
        AnswerDeadline deadline(std::string("zorva ") + self.name, options.common.timeoutSeconds);
        auto zorva = connectService(options.common, &deadline);
        deadline.waitOn(kServiceName);
        // This hidl_handle borrows native, so deleter still has to free it, and the descriptors
        // must stay open until the call returns.
        checkCall(zorva->SetAppFlag(options.name, hidl_handle(native)), "SetAppFlag");
        zorva = nullptr;
    }
    printf("%s: stored %s\n", printable(options.name).c_str(),
           describeCounts(native != nullptr, static_cast<int>(fds.size()),
                          static_cast<int>(options.ints.size()))
                   .c_str());
    return kExitOk;
}

}  // namespace

const Command kSetCommand{"set", "store descriptors and integers under a name", kUsage, run};

}  // namespace zorva_cli
