// voxlet-fake-service: the fake speech service as a process of its own, for end-to-end tests.
//
//   voxlet-fake-service [--host H] [--port N] [--log FILE] [--script FILE] [--port-file FILE]
//                       [--accept-key KEY]... [--transcript TEXT]
//
//   --host H          address to listen on (default 127.0.0.1)
//   --port N          port (default 0: any free port)
//   --log FILE        append every request as one JSON line (method, path, endpoint, key,
//                     fields, files with field/filename/size/content_type, json, via, status)
//   --script FILE     JSON script, re-read before every request whose content changed, so a
//                     test can change the answers while the service runs; format:
//                     {"accepted_keys": ["gsk_a"], "transcript": "…",
//                      "answers": [{"endpoint": "transcriptions|chat|models", "key": "gsk_a",
//                                   "status": 503, "delay_ms": 0, "body": "…", "times": 1,
//                                   "trickle_ms": 0}]}   (trickle_ms > 0: one body byte per interval)
//   --uploads DIR     write every uploaded file part into DIR as <request number>-<file name>
//   --port-file FILE  write the bound port to FILE once listening
//   --accept-key KEY  accept this key (repeatable; none given: every key is accepted)
//   --transcript TEXT the transcript answered by default
//
// Prints "listening <base url>" on standard output once ready; runs until SIGINT or SIGTERM.

#include <csignal>
#include <fstream>
#include <iostream>
#include <string>

#include <pthread.h>

#include "fake_service/fake_service.h"

namespace {

int usage(const char* why) {
    std::cerr << "voxlet-fake-service: " << why << "\n"
              << "usage: voxlet-fake-service [--host H] [--port N] [--log FILE] [--script FILE]"
                 " [--port-file FILE] [--uploads DIR] [--accept-key KEY]... [--transcript TEXT]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string host = "127.0.0.1";
    int port = 0;
    std::string log, script, port_file, uploads;
    voxlet::fake::FakeScript base;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage("a fake speech service for tests");
            return 0;
        }
        if (i + 1 >= argc) return usage(("missing value for " + arg).c_str());
        const std::string value = argv[++i];
        if (arg == "--host") host = value;
        else if (arg == "--port") {
            try {
                port = std::stoi(value);
            } catch (const std::exception&) {
                return usage("--port needs a number");
            }
        } else if (arg == "--log") log = value;
        else if (arg == "--script") script = value;
        else if (arg == "--port-file") port_file = value;
        else if (arg == "--uploads") uploads = value;
        else if (arg == "--accept-key") base.accepted_keys.push_back(value);
        else if (arg == "--transcript") base.transcript = value;
        else return usage(("unknown option " + arg).c_str());
    }

    // Block the stop signals in every thread; the main thread waits for them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    try {
        voxlet::fake::FakeService service(base);
        if (!log.empty()) service.set_log_file(log);
        if (!script.empty()) service.set_script_file(script);
        if (!uploads.empty()) service.set_upload_dir(uploads);
        service.start(host, port);
        if (!port_file.empty()) std::ofstream(port_file) << service.port() << '\n';
        std::cout << "listening " << service.base_url() << std::endl;
        int sig = 0;
        sigwait(&stop_signals, &sig);
        service.stop();
    } catch (const std::exception& e) {
        std::cerr << "voxlet-fake-service: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
