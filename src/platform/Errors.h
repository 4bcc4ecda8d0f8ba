// The boundary between handlers and Qt: nothing ever escapes into the event loop.
#pragma once

#include <QString>
#include <exception>
#include <utility>

// The action is abandoned without a message; its clean-up still runs (scope guards).
struct SilentAbort {};

// An error the operator must see, in the application's standard error box.
class UserError : public std::exception {
  public:
    explicit UserError(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString &message() const { return message_; }
    const char *what() const noexcept override { return utf8_.constData(); }

  private:
    QString message_;
    QByteArray utf8_;
};

// The standard error box: the application title as caption, the error icon, OK.
void ShowApplicationError(const QString &text);

// Runs one handler; a silent abort ends it quietly, any other error is shown.
template <class F> void RunGuarded(F &&handler) noexcept
{
    try {
        std::forward<F>(handler)();
    } catch (const SilentAbort &) {
    } catch (const UserError &e) {
        ShowApplicationError(e.message());
    } catch (const std::exception &e) {
        ShowApplicationError(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowApplicationError(QStringLiteral("未知错误"));
    }
}

// Runs `f` when the scope ends, however it ends.
template <class F> class ScopeGuard {
  public:
    explicit ScopeGuard(F f) : f_(std::move(f)) {}
    ~ScopeGuard() { f_(); }
    ScopeGuard(const ScopeGuard &) = delete;
    ScopeGuard &operator=(const ScopeGuard &) = delete;

  private:
    F f_;
};
template <class F> ScopeGuard(F) -> ScopeGuard<F>;
