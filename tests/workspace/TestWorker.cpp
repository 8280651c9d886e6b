// A stand-in worker for the failures a real worker cannot be made to show.
// It reads one request like the real one and acts on words in the archive's
// file name:
//   "mismatch"       answers a "list" with a "files" reply
//   "exit-status-1"  sends its final reply, then exits with status 1
//   "hang-after"     sends its final reply, then never exits
//   "ignore-cancel"  never answers and ignores the end of its input
//   "slow"           reports progress every 20 ms until its input ends, then "cancelled"
//   "temporary"      announces a private work folder in TMPDIR, then fails
//   "pw-SECRET"      fails with the password text unless the password is SECRET
//   "fail"           fails with the text "普通错误：password.txt 无法读取。"
// Otherwise it lists three members. Beside the archive it writes
// NAME.request.json (the request) and NAME.env (its environment).
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "protocol/ArchiveChannel.h"
#include "protocol/ArchiveReply.h"
#include "protocol/ArchiveRequest.h"
#include "protocol/Uuid.h"

extern char** environ;

using namespace tessiva;
namespace fs = std::filesystem;

namespace {

void send(const ArchiveReply& reply) {
    ArchiveChannel::write(reply, STDOUT_FILENO, ArchiveChannel::replyLimit);
}

bool inputEnded() {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char byte;
    return ::read(STDIN_FILENO, &byte, 1) <= 0;
}

ArchiveReply listing() {
    ArchiveReply::Entries entries;
    entries.entries = {TransferEntry{"docs/readme.txt", false, 12, 0.0},
                       TransferEntry{"docs/", true, 0, std::nullopt},
                       TransferEntry{"top.bin", false, 3, 1.5}};
    return entries;
}

fs::path archiveOf(const ArchiveOrder& order) {
    if (auto* list = order.as<ArchiveOrder::List>()) return list->archive;
    if (auto* info = order.as<ArchiveOrder::Info>()) return info->archive;
    if (auto* extract = order.as<ArchiveOrder::Extract>()) return extract->archive;
    return {};
}

}  // namespace

int main() {
    ::signal(SIGPIPE, SIG_IGN);
    ArchiveRequest request;
    try {
        request = ArchiveChannel::read<ArchiveRequest>(STDIN_FILENO, ArchiveChannel::requestLimit);
    } catch (...) {
        return 1;
    }
    const fs::path archive = archiveOf(request.order);
    const std::string name = archive.filename().string();
    auto has = [&](const char* word) { return name.find(word) != std::string::npos; };

    if (!archive.empty()) {
        nlohmann::json json;
        to_json(json, request);
        std::ofstream(archive.string() + ".request.json") << json.dump();
        std::ofstream env(archive.string() + ".env");
        for (char** entry = environ; *entry; ++entry) env << *entry << '\n';
    }

    if (request.order.as<ArchiveOrder::Info>()) {
        // The format names the archive, so a test can tell whose details arrived.
        send(ArchiveReply::Details{ArchiveDetails{false, std::nullopt, name, true}});
        return 0;
    }
    if (has("ignore-cancel")) {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    }
    if (has("slow")) {
        for (int i = 0;; ++i) {
            if (inputEnded()) {
                send(ArchiveReply::Cancelled{});
                return 0;
            }
            send(ArchiveReply::Progress{"reading", i, 1000});
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (has("temporary")) {
        const char* base = ::getenv("TMPDIR");
        const fs::path folder = fs::path(base ? base : "/tmp") / (".orvwork-" + newUuid());
        ::mkdir(folder.c_str(), 0700);
        std::ofstream(folder / "partial") << "x";
        send(ArchiveReply::Temporary{folder});
        send(ArchiveReply::Failure{"临时失败"});
        return 0;
    }
    if (auto at = name.find("pw-"); at != std::string::npos) {
        std::string secret = name.substr(at + 3);
        secret = secret.substr(0, secret.find('.'));
        if (request.password != secret) {
            send(ArchiveReply::Failure{passwordFailureMessage, userText(passwordFailureMessage)});
            return 0;
        }
    }
    if (has("fail")) {
        send(ArchiveReply::Failure{"普通错误：password.txt 无法读取。"});
        return 0;
    }
    if (has("mismatch")) {
        send(ArchiveReply::Files{{archive}});
        return 0;
    }
    send(ArchiveReply::Progress{"listing", 1, 2});
    send(listing());
    if (has("exit-status-1")) return 1;
    if (has("hang-after")) {
        while (true) std::this_thread::sleep_for(std::chrono::seconds(60));
    }
    return 0;
}
