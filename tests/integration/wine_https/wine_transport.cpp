/*
 * Turns one HTTP exchange into one child process and reads its result back from text. A client's
 * send calls the transport's run, which writes the roots and body pieces to files in the scratch
 * folder, starts the probe with their paths as arguments, and parses the lines it printed into an
 * Outcome. send then replays the counts and hands out the status and body. The scratch files have
 * fixed names that the next run writes over, so exchanges sharing a folder must follow one
 * another.
 */
#include "wine_transport.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace mirvo::test {

namespace {

// A file that cannot be opened reads as an empty string.
std::string contents_of(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

// Runs argv with the environment and WINEPREFIX set, standard output to `output`; its exit status.
int run_program(
    const std::vector<std::string>& arguments, const std::filesystem::path& prefix, const std::filesystem::path& output)
{
    // Set in this process itself, because the child is given this process's environ below.
    setenv("WINEPREFIX", prefix.c_str(), 1);
    setenv("WINEDEBUG", "-all", 1);
    std::vector<char*> argv;
    // The pointers borrow the strings' own storage, so `arguments` must stay unchanged until the
    // program has been spawned.
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 is standard output. Truncating matters, as the same file serves run after run
    // and old lines must not be read as new ones.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(child, &status, 0);
    // A program ended by a signal has no exit status and counts as -1, the same as one that could
    // not be started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Any word without a branch of its own, "sending" included, becomes `sending`.
HttpFailureKind kind_named(const std::string& name)
{
    if (name == "builder")
        return HttpFailureKind::builder;
    if (name == "redirect")
        return HttpFailureKind::redirect;
    if (name == "decoding")
        return HttpFailureKind::decoding;
    return HttpFailureKind::sending;
}

// Two hex digits make one byte: "4869" gives "Hi". A last digit without a partner is left out, and
// std::stoi throws if a pair does not start with a hex digit.
std::string unhex(const std::string& text)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return bytes;
}

class WineResponse final : public HttpResponse {
public:
    WineResponse(int status, std::expected<std::string, HttpFailure> body)
        : m_status(status)
        , m_body(std::move(body))
    {
    }
    int status() const override { return m_status; }
    // Returns a copy, so a second call gives the same body or failure again.
    std::expected<std::string, HttpFailure> read_body() override { return m_body; }

private:
    int m_status;
    std::expected<std::string, HttpFailure> m_body;
};

class WineClient final : public HttpClient {
public:
    WineClient(WineTransport& transport, std::string roots)
        : m_transport(transport)
        , m_roots(std::move(roots))
    {
    }

    std::expected<std::unique_ptr<HttpResponse>, HttpFailure> send(const HttpRequest& request) override
    {
        auto outcome = m_transport.run(m_roots, request);
        // The counts are told before the status is looked at, so a failed exchange still reports
        // what its probe printed.
        if (request.on_body_sent)
            for (const auto count : outcome.counts)
                request.on_body_sent(count);
        if (!outcome.status)
            return std::unexpected(outcome.status.error());
        return std::make_unique<WineResponse>(*outcome.status, std::move(outcome.body));
    }

private:
    // Only a reference: the transport must outlive every client it has made.
    WineTransport& m_transport;
    std::string m_roots;
};

} // namespace

WineTransport::WineTransport(std::filesystem::path probe, std::filesystem::path prefix, std::filesystem::path scratch)
    : m_probe(std::move(probe))
    , m_prefix(std::move(prefix))
    , m_scratch(std::move(scratch))
{
    std::filesystem::create_directories(m_scratch);
}

bool WineTransport::prepare()
{
    const auto log = m_scratch / "wine.log";
    // The exit status of this step alone decides the result; that of wineserver is ignored.
    if (run_program({ "wineboot", "-i" }, m_prefix, log) != 0)
        return false;
    // Fails harmlessly while the server that wineboot started is still there; a probe then starts
    // its own.
    run_program({ "wineserver", "-p30" }, m_prefix, log);
    return true;
}

std::expected<std::unique_ptr<HttpClient>, HttpFailure> WineTransport::new_client(std::string_view trusted_roots_pem)
{
    return std::make_unique<WineClient>(*this, std::string(trusted_roots_pem));
}

WineTransport::Outcome WineTransport::run(std::string_view roots, const HttpRequest& request)
{
    const auto roots_file = m_scratch / "roots.pem";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the probe starts.
    std::ofstream(roots_file, std::ios::binary) << roots;
    // The watchdog's limit: a probe that hangs is ended, and the exchange fails.
    std::vector<std::string> arguments { "timeout", "300", "wine", m_probe.string(), roots_file.string(), request.url };
    for (const auto& header : request.headers)
        arguments.insert(arguments.end(), { "-H", header.name, header.value });
    for (std::size_t i = 0; i < request.body.size(); ++i) {
        const auto piece = m_scratch / ("piece-" + std::to_string(i));
        std::ofstream(piece, std::ios::binary)
            .write(reinterpret_cast<const char*>(request.body[i].data()),
                static_cast<std::streamsize>(request.body[i].size()));
        arguments.insert(arguments.end(), { "-B", piece.string() });
    }
    const auto output = m_scratch / "outcome.txt";
    const HttpFailure broken { HttpFailureKind::sending, request.url };
    // Status and body both start as failures, so whatever the probe does not report stays a
    // `sending` failure that carries the URL.
    Outcome outcome { {}, std::unexpected(broken), std::unexpected(broken) };
    if (run_program(arguments, m_prefix, output) != 0)
        return outcome;
    std::istringstream lines(contents_of(output));
    for (std::string line; std::getline(lines, line);) {
        // Wine's console writes a line's end as CR LF.
        if (line.ends_with('\r'))
            line.pop_back();
        // A line is a word, a space and the rest: "sent 512" adds the count 512, and "failure
        // redirect too many" gives the kind `redirect` with the text "too many". A line without a
        // space is all word with an empty rest, so a bare "body" is an empty body. Lines with
        // other words are skipped.
        const auto space = line.find(' ');
        const auto word = line.substr(0, space);
        const auto rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (word == "sent") {
            outcome.counts.push_back(std::stoull(rest));
        } else if (word == "status") {
            outcome.status = std::stoi(rest);
        } else if (word == "body") {
            outcome.body = unhex(rest);
        } else if (word == "failure") {
            const auto kind_end = rest.find(' ');
            outcome.status = std::unexpected(HttpFailure { kind_named(rest.substr(0, kind_end)),
                kind_end == std::string::npos ? std::string() : rest.substr(kind_end + 1) });
        } else if (word == "body-failure") {
            outcome.body = std::unexpected(HttpFailure { kind_named(rest), {} });
        }
    }
    m_counts = outcome.counts;
    return outcome;
}

} // namespace mirvo::test
