#include "worker_process.h"

#include "failure.h"
#include "preview_worker.h"
#include "supervisor.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

extern char** environ;

namespace varnu::render::preview {

namespace {

constexpr int kChildSocket = 3;

}  // namespace

WorkerProcess::WorkerProcess(const std::string& program, const std::vector<std::string>& args) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        fail(Failure::output, std::string("cannot make a socket for the preview's worker: ") + std::strerror(errno));
    // Everything the child needs is made before fork: this process has threads.
    std::vector<std::string> text = {program};
    text.insert(text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& t : text) argv.push_back(t.data());
    argv.push_back(nullptr);
    std::string socket_variable = std::string(kWorkerSocketVariable) + "=" + std::to_string(kChildSocket);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, kWorkerSocketVariable, std::strlen(kWorkerSocketVariable)) != 0) envp.push_back(*e);
    envp.push_back(socket_variable.data());
    envp.push_back(nullptr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        close(ends[0]);
        close(ends[1]);
        fail(Failure::output, std::string("cannot start the preview's worker: ") + std::strerror(errno));
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // it never outlives the server
        if (getppid() != parent) _exit(127);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (ends[1] == kChildSocket) fcntl(kChildSocket, F_SETFD, 0);
        else if (dup2(ends[1], kChildSocket) < 0) _exit(127);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(ends[1]);
    socket_ = ends[0];
    channel_ = std::make_unique<WorkerChannel>(socket_);
    pid_ = pid;
}

WorkerProcess::~WorkerProcess() {
    if (!reaped_) end(false);
    channel_.reset();
    if (socket_ >= 0) close(socket_);
}

std::optional<WorkerMessage> WorkerProcess::ask(const Json& request, Clock::time_point deadline) {
    if (reaped_) return std::nullopt;
    if (!channel_->send(request)) {
        end(false);
        return std::nullopt;
    }
    return listen(deadline);
}

std::optional<WorkerMessage> WorkerProcess::listen(Clock::time_point deadline) {
    if (reaped_) return std::nullopt;
    std::optional<WorkerMessage> message = channel_->read(deadline);
    if (!message) end(Clock::now() >= deadline);
    return message;
}

void WorkerProcess::kill_now() {
    std::lock_guard lock(mutex_);
    if (!reaped_) kill(pid_, SIGKILL);
}

void WorkerProcess::end(bool deadline_passed) {
    if (deadline_passed) kill_now();
    // A worker whose socket closed is gone or going; one that sent nonsense is ended.
    int status = 0;
    for (int tries = 0;; ++tries) {
        pid_t done = waitpid(pid_, &status, tries < 200 ? WNOHANG : 0);
        if (done == pid_ || (done < 0 && errno != EINTR)) break;
        if (tries == 100) kill_now();  // a second after its socket closed, still there
        usleep(10000);
    }
    {
        std::lock_guard lock(mutex_);
        reaped_ = true;
    }
    ended_ = deadline_passed ? "was ended after its time limit" : describe_exit(status);
}

std::string own_program() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

std::vector<std::string> own_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find('\0', at);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    if (!args.empty()) args.erase(args.begin());
    return args;
}

}  // namespace varnu::render::preview
