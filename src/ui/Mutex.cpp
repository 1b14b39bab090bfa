#include "ui/Mutex.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace {

// The answers to a knock.
constexpr char kAnswerWindow[] = "window\n";
constexpr char kAnswerUnattended[] = "unattended\n";
constexpr int kKnockWaitMs = 2000;
constexpr int kKnockTries = 5;

// Opens the guard's lock file at path, making it when it is not there. A file this user may
// only read (another user's, in a folder they share) still serves: the system locks a file
// opened for reading as well, so a start of this user still meets that user's instance.
// -1 when the file can be neither made nor opened.
int OpenLockFile(const QString &path) {
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  return fd >= 0 ? fd : ::open(name.constData(), O_RDONLY | O_CLOEXEC);
}

}  // namespace

// The listening end of the guard; lives in the guard's thread.
class TKnockServer : public QObject {
 public:
  // knocked runs in owner's thread after each knock.
  TKnockServer(QByteArray answer, QObject *owner, std::function<void()> knocked)
      : answer_(std::move(answer)), owner_(owner), knocked_(std::move(knocked)) {}

  bool Listen(const QString &name) {
    server_ = new QLocalServer(this);
    // A name in the abstract namespace: no socket file in any folder, gone with the process.
    server_->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    if (!server_->listen(name)) return false;
    connect(server_, &QLocalServer::newConnection, this, [this] { Answer(); });
    return true;
  }
  void Close() {
    if (server_) server_->close();
  }

 private:
  void Answer() {
    while (QLocalSocket *s = server_->nextPendingConnection()) {
      connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      s->write(answer_);
      s->flush();
      // The caller closes once it has read the answer: a close from this end could reach it
      // before the answer and lose it. One that never closes is let go after a while.
      QTimer::singleShot(kKnockWaitMs * 2, s, [s] { s->disconnectFromServer(); });
      // The window belongs to the user interface thread.
      QMetaObject::invokeMethod(owner_, knocked_, Qt::QueuedConnection);
    }
  }

  QByteArray answer_;
  QObject *owner_;  // outlives this thread: its guard ends the thread before it goes
  std::function<void()> knocked_;
  QLocalServer *server_ = nullptr;
};

TSingleInstance::TSingleInstance(const QString &folder, bool unattended, const QString &name, QObject *parent)
    : QObject(parent), folder_(folder), name_(name), unattended_(unattended) {}

TSingleInstance::~TSingleInstance() {
  if (thread_) {
    QMetaObject::invokeMethod(server_, [s = server_] { s->Close(); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
  }
  // The system lets go of the lock with the file's last descriptor. The file stays: a start
  // may have opened it already, and meets this one's successor on it.
  if (fd_ >= 0) ::close(fd_);
}

QString TSingleInstance::LockPath() const { return QDir(folder_).filePath(QLatin1Char('.') + name_ + QStringLiteral(".lock")); }

// The folder as the file system resolves it, so that two ways of naming one folder meet.
QString TSingleInstance::SocketName() const {
  QString canonical = QFileInfo(folder_).canonicalFilePath();
  if (canonical.isEmpty()) canonical = QDir::cleanPath(QDir(folder_).absolutePath());
  const QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
  return name_ + QLatin1Char('-') + QString::fromLatin1(hash);
}

bool TSingleInstance::Acquire() {
  // The lock lives in the program folder, so a folder that is not there yet (the first run
  // on it) is made now: the settings would make it a moment later, unguarded.
  QDir().mkpath(folder_);
  fd_ = OpenLockFile(LockPath());
  TLock lock = fd_ >= 0 ? TryLock() : LockImpossible;
  // A knock that gets no answer (the other instance still setting up or just going) is
  // tried again a few times before the start ends without knowing what runs; an instance
  // that has ended meanwhile has let go of the lock.
  for (int attempt = 0; lock == LockHeldElsewhere && attempt < kKnockTries && running_ == RunningUnknown; ++attempt) {
    if (attempt > 0) {
      QThread::msleep(100);
      if ((lock = TryLock()) != LockHeldElsewhere) break;
    }
    QLocalSocket knock;
    knock.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    knock.connectToServer(SocketName());
    if (!knock.waitForConnected(kKnockWaitMs)) continue;
    knock.write("show");
    knock.waitForBytesWritten(kKnockWaitMs);
    QByteArray answer;
    while (!answer.endsWith('\n') && (knock.bytesAvailable() > 0 || knock.waitForReadyRead(kKnockWaitMs)))
      answer += knock.readAll();
    // The answer may have come in with the close that ended the last wait.
    answer += knock.readAll();
    running_ = answer == kAnswerUnattended ? RunningUnattended : answer == kAnswerWindow ? RunningWindow : RunningUnknown;
    knock.disconnectFromServer();
  }
  if (lock == LockTaken) return Hold();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Without a lock to take (a folder that cannot be written, a file system that locks no
  // files) the program runs without the guard.
  return lock == LockImpossible;
}

// The system's lock on the guard file, not what the file holds, says whether the guard is
// held: the system lets go of it when its holder ends in any way (a kill, a crash, a power
// cut), so a file left behind (empty, garbled, naming a process that is gone) is simply
// taken over, while one whose holder has made it and not yet written it is not. Nothing
// ever removes the file, so every start meets every other on the one file: a start that
// removed a file it judged left behind, or a holder that removed its file as it ended, could
// take away the file another start had just locked, and let a third run beside it.
TSingleInstance::TLock TSingleInstance::TryLock() {
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? LockHeldElsewhere : LockImpossible;
  // The holder's process number, for people and tools that look; no start reads it. (A file
  // opened for reading only keeps what it holds.)
  if (::ftruncate(fd_, 0) == 0) {
    const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
    [[maybe_unused]] const ssize_t written = ::pwrite(fd_, pid.constData(), static_cast<size_t>(pid.size()), 0);
  }
  return LockTaken;
}

// This process holds the lock: it listens for later starts.
bool TSingleInstance::Hold() {
  held_ = true;
  thread_ = std::make_unique<QThread>();
  server_ = new TKnockServer(unattended_ ? kAnswerUnattended : kAnswerWindow, this, [this] { Knocked(); });
  server_->moveToThread(thread_.get());
  connect(thread_.get(), &QThread::finished, server_, &QObject::deleteLater);
  thread_->start();
  // Without the socket the guard still holds; later starts then end without an answer.
  const QString socket = SocketName();
  QMetaObject::invokeMethod(server_, [this, socket] { server_->Listen(socket); }, Qt::BlockingQueuedConnection);
  return true;
}

void TSingleInstance::Knocked() {
  // An unattended run has no window to show.
  QWidget *w = unattended_ ? nullptr : FindMainWindow();
  if (w) {
    if (w->isMinimized()) w->showNormal();
    w->raise();
    w->activateWindow();
  }
  if (OnKnock) OnKnock(w);
}

QWidget *TSingleInstance::FindMainWindow() {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (qstrcmp(w->metaObject()->className(), "TfrmMain") == 0 && w->windowTitle() == QStringLiteral("Quillmar"))
      return w;
  return nullptr;
}
