/*
 * Turns typed failures into the sentences the page shows. The enum overload is a plain switch,
 * while the login and upload overloads visit a variant with one lambda per alternative. A
 * recording failure inside an upload failure goes back to the enum overload, so both give the same
 * words.
 */
#include "app/failure_texts.hpp"

#include <utility>

#include "app/client_error_text.hpp"
#include "app/status_reason.hpp"

namespace mirvo {

namespace {

// Joins lambdas into one visitor. An alternative that none of them accepts does not compile, so a
// new failure cannot be left without a text.
template<typename... Cases> struct Overloaded : Cases... {
    using Cases::operator()...;
};

} // namespace

std::string failure_text(RecordingFailure failure)
{
    switch (failure) {
    case RecordingFailure::already_running:
        return "Запись уже идёт";
    case RecordingFailure::cannot_start:
        return "Не удалось начать запись — попробуйте ещё раз";
    case RecordingFailure::not_running:
        return "Запись не идёт";
    case RecordingFailure::too_short:
        return "Запись слишком короткая";
    }
    std::unreachable();
}

std::string failure_text(const LoginFailure& failure)
{
    return std::visit(
        Overloaded {
            [](const NotSent& not_sent) { return "Нет связи с Mirvo: " + client_error_text(not_sent.cause); },
            // The client's description alone, with no words of the program's.
            [](const UnreadableAnswer& unreadable) { return client_error_text(unreadable.cause); },
            [](const NoToken&) { return std::string("Неверный email или пароль"); },
        },
        failure);
}

std::string failure_text(const UploadFailure& failure)
{
    // `std::visit` needs the same return type from every lambda, hence the explicit `std::string`
    // around bare literals.
    return std::visit(
        Overloaded {
            [](RecordingFailure recording) { return failure_text(recording); },
            [](const SignedOut&) { return std::string("Сначала войдите в аккаунт"); },
            [](const NotSent& not_sent) { return "Ошибка загрузки: " + client_error_text(not_sent.cause); },
            [](const SessionExpired&) { return std::string("Сессия истекла — войдите заново"); },
            [](const Refused& refused) {
                // With the phrase "Not Found", status 404 ends the text in "(404 Not Found)";
                // without a phrase the placeholder stands there.
                const auto phrase = status_reason_phrase(refused.status).value_or("<unknown status code>");
                return "Mirvo вернула ошибку (" + std::to_string(refused.status) + " " + std::string(phrase) + ")";
            },
        },
        failure);
}

} // namespace mirvo
