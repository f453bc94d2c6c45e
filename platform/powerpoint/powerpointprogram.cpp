/*
 * Plays a PowerPoint automation server inside the process: it reads click counts from a .pptx
 * package and shows the position as text in a Qt window. install registers a launcher, and the
 * client then walks from the application through Presentations, Open, SlideShowSettings and Run to
 * the show window, its View and Slide. These server objects share one SlideShow, which automation
 * calls and posted mouse messages both move. Settings, the call log and the launch count sit in
 * one process-wide state, while SlideShow::current lets the static accessors find the running
 * show.
 */
#include "platform/powerpoint/powerpointprogram.h"

#include "platform/os/nativewindows.h"
#include "platform/os/windowbus.h"
#include "platform/powerpoint/automationobject.h"

#include <QFileInfo>
#include <QLabel>
#include <QMap>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QWidget>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <memory>
#include <vector>

namespace platform::powerpoint {

namespace {

using automation::Failure;
using automation::Server;

const QString kControl = QStringLiteral("Powerpoint.Application");
// E_FAIL, the code the program gives for a file it cannot open.
const int kOpenFailed = int(0x80004005);

// Settings are read when an action needs them, not copied into the server objects: the window
// class and pane when a show starts, the close behaviour at Close, the version at each query.
struct ProgramState
{
    ProgramSettings settings;
    QStringList calls;
    int launches = 0;
};

ProgramState &state()
{
    static ProgramState programState;
    return programState;
}

// Arguments 3 and true give " [3, true]"; an empty list gives an empty string, so such calls are
// logged by name alone.
QString argumentText(const QVariantList &args)
{
    QStringList texts;
    for (const QVariant &arg : args) {
        texts << arg.toString();
    }
    return texts.isEmpty() ? QString() : QStringLiteral(" [") + texts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The member keeps the caller's spelling and signature, so an entry reads like
// "View.GotoSlide(int) [3]".
void logCall(const char *object, const QByteArray &member, const QVariantList &args = {})
{
    state().calls << QLatin1String(object) + QLatin1Char('.') + QString::fromLatin1(member) + argumentText(args);
}

// "GotoSlide(int, Office::MsoTriState)" -> "gotoslide"
QByteArray memberName(const QByteArray &signature)
{
    // A name without a bracket is used whole, so plain sub-object names pass through here as well
    // as signatures.
    const int paren = signature.indexOf('(');
    return (paren < 0 ? signature : signature.left(paren)).trimmed().toLower();
}

// Clicks of each slide of a ".pptx" package, in slide order; empty when the
// file is no package with slides.
std::vector<int> readSlides(const QString &path)
{
    QuaZip package(path);
    if (!package.open(QuaZip::mdUnzip)) {
        return {};
    }
    // Anchored at both ends, so relationship parts such as "ppt/slides/_rels/slide1.xml.rels" are
    // not counted as slides.
    static const QRegularExpression slidePart(QStringLiteral("^ppt/slides/slide(\\d+)\\.xml$"));
    // Keyed by number so that iteration is numeric: slide2 comes before slide10, which sorting by
    // name would reverse.
    QMap<int, QString> parts;
    for (const QString &name : package.getFileNameList()) {
        const QRegularExpressionMatch match = slidePart.match(name);
        if (match.hasMatch()) {
            parts.insert(match.captured(1).toInt(), name);
        }
    }
    std::vector<int> clicks;
    for (const QString &name : parts) {
        // One unreadable part discards the whole result, since skipping it would shift the numbers
        // of the slides after it.
        if (!package.setCurrentFile(name)) {
            return {};
        }
        QuaZipFile part(&package);
        if (!part.open(QIODevice::ReadOnly)) {
            return {};
        }
        // A slide part is small; a part too big to be a slide is refused.
        const QByteArray xml = part.read(16 * 1024 * 1024);
        // Counts the text without parsing the XML. A slide with no match still adds a 0, so the
        // vector's size stays the slide count.
        clicks.push_back(xml.count("nodeType=\"clickEffect\""));
    }
    return clicks;
}

// The running show: its position and its window with the pane inside.
class SlideShow
{
public:
    explicit SlideShow(std::vector<int> clicks)
        : m_clicks(std::move(clicks))
    {
        m_window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
        // Closing the window only hides it; the show keeps the widget until its destructor runs.
        m_window->setAttribute(Qt::WA_DeleteOnClose, false);
        m_window->setStyleSheet(QStringLiteral("background: #1f3a5f; color: white;"));
        m_window->resize(640, 360);
        auto *layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        m_pane = new QLabel(m_window);
        m_pane->setAlignment(Qt::AlignCenter);
        layout->addWidget(m_pane);
        // Must exist before the pane's endpoint, which takes this handle as its parent.
        m_windowEndpoint = std::make_unique<os::WindowEndpoint>(state().settings.showWindowClass,
                                                                QStringLiteral("PowerPoint Slide Show"));
        os::attachWindow(m_windowEndpoint->handle(), m_window);
        // Using the window as the context object ends the connection when the window is deleted,
        // even if the show outlives it.
        QObject::connect(m_windowEndpoint.get(), &os::WindowEndpoint::signal_message, m_window,
                         [this](uint message, quint64, qint64) { onMessage(message); });
        // The pane is optional, but its messages reach the same handler, so a click posted to
        // either handle advances the show.
        if (state().settings.paneWindow) {
            m_paneEndpoint = std::make_unique<os::WindowEndpoint>(m_windowEndpoint->handle(),
                                                                  QStringLiteral("paneClassDC"), QString());
            os::attachWindow(m_paneEndpoint->handle(), m_pane);
            QObject::connect(m_paneEndpoint.get(), &os::WindowEndpoint::signal_message, m_pane,
                             [this](uint message, quint64, qint64) { onMessage(message); });
        }
        refresh();
        m_window->show();
        current() = this;
    }

    ~SlideShow()
    {
        // A new show may already have taken over: run builds the replacement before the old one is
        // released, and the old one must not clear the newer pointer.
        if (current() == this) {
            current() = nullptr;
        }
        // The handles are read from the endpoints, so this has to happen in the destructor body,
        // before the members are destroyed.
        os::detachWindow(m_windowEndpoint->handle());
        if (m_paneEndpoint) {
            os::detachWindow(m_paneEndpoint->handle());
        }
        // The client may have re-parented the window into one of its own,
        // which then deletes it first.
        delete m_window.data();
    }

    // Returns a reference so that the constructor and destructor can assign it. The pointer does
    // not own the show.
    static SlideShow *&current()
    {
        static SlideShow *show = nullptr;
        return show;
    }

    QWidget *window() const { return m_window.data(); }
    QString text() const { return m_pane ? m_pane->text() : QString(); }
    int slide() const { return m_slide; }
    int clickIndex() const { return m_click; }
    // Slides count from 1 and the vector from 0: with clicks {2, 0, 3}, slide 3 reads index 2 and
    // gives 3. A non-empty show relies on m_slide staying between 1 and the slide count.
    int clickCount() const { return m_clicks.empty() ? 0 : m_clicks[size_t(m_slide - 1)]; }

    void first() { go(1, 0); }
    // Lands after the last click, not before the first: {2, 0, 3} gives slide 3, click 3, where
    // next has nothing left to do.
    void last() { go(int(m_clicks.size()), m_clicks.empty() ? 0 : m_clicks.back()); }
    // A number out of range leaves the position alone. That covers an argument that does not
    // convert, which toInt makes 0. Going to the current slide rewinds its clicks.
    void gotoSlide(int slide)
    {
        if (slide >= 1 && slide <= int(m_clicks.size())) {
            go(slide, 0);
        }
    }
    // Uses up the slide's clicks before changing slide. With {2, 0, 3} the steps from slide 1,
    // click 0 are 1/1, 1/2, 2/0, 3/0 and on to 3/3, where further calls change nothing.
    void next()
    {
        if (m_click < clickCount()) {
            go(m_slide, m_click + 1);
        } else if (m_slide < int(m_clicks.size())) {
            go(m_slide + 1, 0);
        }
    }
    // Mirrors next, so stepping back over a slide boundary lands on the earlier slide's final
    // click. With {2, 0, 3}, slide 2 at click 0 reads index 0 and goes to slide 1, click 2.
    void previous()
    {
        if (m_click > 0) {
            go(m_slide, m_click - 1);
        } else if (m_slide > 1) {
            go(m_slide - 1, m_clicks[size_t(m_slide - 2)]);
        }
    }

private:
    // Only a left button press counts; its position and key state are ignored. It is logged like
    // an automation call, which keeps clicks and calls in one sequence.
    void onMessage(uint message)
    {
        if (message == os::wm::LButtonDown) {
            logCall("SlideShowWindow", "WM_LBUTTONDOWN");
            next();
        }
    }

    // Does no range check; the callers above pass only positions that fit m_clicks.
    void go(int slide, int click)
    {
        m_slide = slide;
        m_click = click;
        refresh();
    }

    void refresh()
    {
        // The label dies with its window, after which the position still moves but nothing is
        // drawn. With {2, 0, 3}, slide 1 after one click reads "Slide 1/3, click 1/2".
        if (m_pane) {
            m_pane->setText(QStringLiteral("Slide %1/%2, click %3/%4")
                                .arg(m_slide)
                                .arg(m_clicks.size())
                                .arg(m_click)
                                .arg(clickCount()));
        }
    }

    // Index 0 holds slide 1's clicks; the list is not changed after construction.
    std::vector<int> m_clicks;
    int m_slide = 1;
    // Clicks already made on the current slide, from 0 up to clickCount().
    int m_click = 0;
    QPointer<QWidget> m_window;
    QPointer<QLabel> m_pane;
    std::unique_ptr<os::WindowEndpoint> m_windowEndpoint;
    std::unique_ptr<os::WindowEndpoint> m_paneEndpoint;
};

// Objects whose members are not listed answer nothing, as an unknown member
// of a real program raises no exception the layer passes on.
class ObjectServer : public Server
{
public:
    // Only the pointer is kept, so name must outlive the object; the subclasses here pass string
    // literals.
    explicit ObjectServer(const char *name)
        : m_name(name)
    {
    }

    QVariant call(const QByteArray &function, const QVariantList &args, Failure *failure) override
    {
        // Logged before dispatch, so calls that fail or name an unknown member appear too. The
        // hooks then receive a lower-case name without its signature.
        logCall(m_name, function, args);
        return onCall(memberName(function), args, failure);
    }
    QVariant get(const QByteArray &name, Failure *failure) override
    {
        logCall(m_name, name);
        return onGet(name.toLower(), failure);
    }
    void set(const QByteArray &name, const QVariant &value, Failure *) override
    {
        // Writes entries such as "Application.DisplayAlerts = false". The failure parameter is
        // unused, so setProperty on these objects reports success even for unknown names.
        state().calls << QLatin1String(m_name) + QLatin1Char('.') + QString::fromLatin1(name) +
                             QStringLiteral(" = ") + value.toString();
        onSet(name.toLower(), value);
    }
    std::shared_ptr<Server> subObject(const QByteArray &name, const QVariantList &args, Failure *failure) override
    {
        logCall(m_name, name, args);
        return onSubObject(memberName(name), args, failure);
    }

protected:
    // These defaults leave failure at code 0, which is why an unknown member yields an empty
    // result and no exception signal.
    virtual QVariant onCall(const QByteArray &, const QVariantList &, Failure *) { return QVariant(); }
    virtual QVariant onGet(const QByteArray &, Failure *) { return QVariant(); }
    virtual void onSet(const QByteArray &, const QVariant &) {}
    virtual std::shared_ptr<Server> onSubObject(const QByteArray &, const QVariantList &, Failure *)
    {
        return nullptr;
    }

private:
    const char *m_name;
};

// Holds a share of the show, not a slide number: SlideIndex is read at each query and follows the
// show as it moves.
class SlideServer : public ObjectServer
{
public:
    explicit SlideServer(std::shared_ptr<SlideShow> show)
        : ObjectServer("Slide")
        , m_show(std::move(show))
    {
    }

protected:
    QVariant onGet(const QByteArray &name, Failure *) override
    {
        return name == "slideindex" ? QVariant(m_show->slide()) : QVariant();
    }

private:
    std::shared_ptr<SlideShow> m_show;
};

class ViewServer : public ObjectServer
{
public:
    explicit ViewServer(std::shared_ptr<SlideShow> show)
        : ObjectServer("View")
        , m_show(std::move(show))
    {
    }

protected:
    // Navigation returns an empty variant; only the two click queries return a number. GotoSlide
    // uses its first argument and ignores the rest, and without arguments it does nothing.
    QVariant onCall(const QByteArray &name, const QVariantList &args, Failure *) override
    {
        if (name == "first") {
            m_show->first();
        } else if (name == "previous") {
            m_show->previous();
        } else if (name == "next") {
            m_show->next();
        } else if (name == "last") {
            m_show->last();
        } else if (name == "gotoslide" && !args.isEmpty()) {
            m_show->gotoSlide(args.first().toInt());
        } else if (name == "getclickcount") {
            return m_show->clickCount();
        } else if (name == "getclickindex") {
            return m_show->clickIndex();
        }
        return QVariant();
    }
    QVariant onGet(const QByteArray &name, Failure *) override
    {
        return name == "currentshowposition" ? QVariant(m_show->slide()) : QVariant();
    }
    std::shared_ptr<Server> onSubObject(const QByteArray &name, const QVariantList &, Failure *) override
    {
        return name == "slide" ? std::make_shared<SlideServer>(m_show) : nullptr;
    }

private:
    std::shared_ptr<SlideShow> m_show;
};

// Each query for View makes a new wrapper around the same show, so several views move one
// position.
class ShowWindowServer : public ObjectServer
{
public:
    explicit ShowWindowServer(std::shared_ptr<SlideShow> show)
        : ObjectServer("SlideShowWindow")
        , m_show(std::move(show))
    {
    }

protected:
    std::shared_ptr<Server> onSubObject(const QByteArray &name, const QVariantList &, Failure *) override
    {
        return name == "view" ? std::make_shared<ViewServer>(m_show) : nullptr;
    }

private:
    std::shared_ptr<SlideShow> m_show;
};

// Declared early because the settings object refers to the presentation while the presentation
// creates the settings object; the method that needs the full type is defined after both.
class PresentationServer;

class ShowSettingsServer : public ObjectServer
{
public:
    explicit ShowSettingsServer(std::weak_ptr<PresentationServer> presentation)
        : ObjectServer("SlideShowSettings")
        , m_presentation(std::move(presentation))
    {
    }

protected:
    std::shared_ptr<Server> onSubObject(const QByteArray &name, const QVariantList &, Failure *) override;

private:
    // Weak, so settings still held by the client do not keep a replaced presentation alive; Run
    // then returns null.
    std::weak_ptr<PresentationServer> m_presentation;
};

// The count is copied on creation and stays valid after the presentation is gone.
class SlidesServer : public ObjectServer
{
public:
    explicit SlidesServer(int count)
        : ObjectServer("Slides")
        , m_count(count)
    {
    }

protected:
    QVariant onGet(const QByteArray &name, Failure *) override
    {
        return name == "count" ? QVariant(m_count) : QVariant();
    }

private:
    int m_count;
};

// weak_from_this works only while a shared_ptr owns the object, so create it with make_shared, as
// Presentations does.
class PresentationServer : public ObjectServer, public std::enable_shared_from_this<PresentationServer>
{
public:
    explicit PresentationServer(std::vector<int> clicks)
        : ObjectServer("Presentation")
        , m_clicks(std::move(clicks))
    {
    }

    std::shared_ptr<SlideShow> run()
    {
        // The new show is fully built before the assignment releases the previous one, so for a
        // moment both exist. Each run starts again at slide 1, click 0.
        m_show = std::make_shared<SlideShow>(m_clicks);
        return m_show;
    }

protected:
    QVariant onCall(const QByteArray &name, const QVariantList &, Failure *failure) override
    {
        if (name == "close") {
            // Gives up only the presentation's share. The window disappears once no show window,
            // view or slide object holds the show either. This comes before the optional failure,
            // so Close takes effect even when it reports an error.
            m_show.reset();
            if (state().settings.closeRaisesMissing) {
                *failure = {int(0x80048240), QStringLiteral("Microsoft PowerPoint"),
                            QStringLiteral("Presentation.Close : Object does not exist."), QString()};
            }
        }
        return QVariant();
    }
    std::shared_ptr<Server> onSubObject(const QByteArray &name, const QVariantList &, Failure *) override
    {
        if (name == "slides") {
            return std::make_shared<SlidesServer>(int(m_clicks.size()));
        }
        if (name == "slideshowsettings") {
            return std::make_shared<ShowSettingsServer>(weak_from_this());
        }
        return nullptr;
    }

private:
    std::vector<int> m_clicks;
    std::shared_ptr<SlideShow> m_show;
};

std::shared_ptr<Server> ShowSettingsServer::onSubObject(const QByteArray &name, const QVariantList &, Failure *)
{
    // The lock keeps the presentation alive while Run builds the show. Run is handled as a
    // sub-object because it returns the show window object.
    const std::shared_ptr<PresentationServer> presentation = m_presentation.lock();
    return name == "run" && presentation ? std::make_shared<ShowWindowServer>(presentation->run()) : nullptr;
}

class PresentationsServer : public ObjectServer
{
public:
    PresentationsServer()
        : ObjectServer("Presentations")
    {
    }

protected:
    std::shared_ptr<Server> onSubObject(const QByteArray &name, const QVariantList &args, Failure *failure) override
    {
        if (name != "open") {
            return nullptr;
        }
        // value(0) gives an invalid variant when no argument was passed, so the path becomes empty
        // instead of the list being read out of range.
        const QString path = args.value(0).toString();
        std::vector<int> clicks = readSlides(path);
        // An unreadable file and a package without slides end the same way. m_open is untouched
        // here, so a failed Open leaves the earlier presentation in place.
        if (clicks.empty()) {
            *failure = {kOpenFailed, QStringLiteral("Presentations.Open"),
                        QStringLiteral("PowerPoint can't read %1.").arg(QFileInfo(path).fileName()), QString()};
            return nullptr;
        }
        // The program keeps one presentation open at a time, as the client uses it.
        m_open = std::make_shared<PresentationServer>(std::move(clicks));
        return m_open;
    }

private:
    std::shared_ptr<PresentationServer> m_open;
};

class ApplicationServer : public ObjectServer
{
public:
    ApplicationServer()
        : ObjectServer("Application")
    {
        // Without this setting the launch itself still succeeds, but the Presentations query
        // returns null, so nothing can be opened.
        if (state().settings.installed) {
            m_presentations = std::make_shared<PresentationsServer>();
        }
    }

protected:
    QVariant onGet(const QByteArray &name, Failure *) override
    {
        if (name == "version") {
            return state().settings.version;
        }
        if (name == "displayalerts") {
            return m_displayAlerts;
        }
        return QVariant();
    }
    void onSet(const QByteArray &name, const QVariant &value) override
    {
        if (name == "displayalerts") {
            m_displayAlerts = value.toBool();
        }
    }
    std::shared_ptr<Server> onSubObject(const QByteArray &name, const QVariantList &, Failure *) override
    {
        // Hands out the same object each time, so the open presentation survives between queries.
        return name == "presentations" ? m_presentations : nullptr;
    }

private:
    std::shared_ptr<PresentationsServer> m_presentations;
    bool m_displayAlerts = true;
};

} // namespace

// Calling it again replaces the settings and launcher and starts with an empty log and a zero
// launch count.
void PowerPointProgram::install(const ProgramSettings &settings)
{
    state().settings = settings;
    state().calls.clear();
    state().launches = 0;
    // The launcher captures nothing and works on the shared state, so each setControl adds one
    // launch and gets its own application object.
    Server::registerProgram(kControl, [] {
        ++state().launches;
        state().calls << QStringLiteral("Application.launch");
        return std::make_shared<ApplicationServer>();
    });
}

void PowerPointProgram::uninstall()
{
    // Only later launches fail; objects already bound keep their servers, and the log and launch
    // count stay readable.
    Server::unregisterProgram(kControl);
}

QStringList PowerPointProgram::callLog()
{
    return state().calls;
}

void PowerPointProgram::clearCallLog()
{
    state().calls.clear();
}

// Counts since the last install; clearCallLog does not reset it.
int PowerPointProgram::launchCount()
{
    return state().launches;
}

QWidget *PowerPointProgram::showWindow()
{
    SlideShow *show = SlideShow::current();
    // Null without a running show, and also when the window was deleted by a widget that had
    // adopted it.
    return show ? show->window() : nullptr;
}

QString PowerPointProgram::showText()
{
    SlideShow *show = SlideShow::current();
    return show ? show->text() : QString();
}

} // namespace platform::powerpoint
