#pragma once

#include <QFrame>

#include <memory>

class QWebView;
class UserListAdapter;

// The panel that shows the class's member list as a web page (configuration
// "userListPageUrl") with its bridge, a UserListAdapter on the teacher's
// class board. The interactive lesson's explore frame builds it, loads it
// when the board is ready and blanks it when it resets. GUI thread only.
class UserListFrame : public QFrame
{
    Q_OBJECT

public:
    explicit UserListFrame(QWidget *parent = nullptr);
    ~UserListFrame() override;

    // Makes the view once; a second call does nothing.
    void setup();
    // Loads the page with a new bridge, which replaces (and deletes) the
    // one of an earlier load. Nothing before setup().
    void loadUserList();
    // Shows "about:blank" and drops the bridge. Nothing before setup().
    void reset();

    QWebView *view() const { return m_view; }
    UserListAdapter *adapter() const { return m_adapter.get(); }

private:
    QWebView *m_view = nullptr;
    std::unique_ptr<UserListAdapter> m_adapter;
};
