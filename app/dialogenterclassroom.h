#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

// The developer's way into a class without a link: the fields make a user
// and a class record that go to the client context as a link's would. The
// last class id and whether the role may still change are kept between
// openings in one run. Shown modally; GUI thread only.
class DialogEnterClassRoom : public QDialog
{
    Q_OBJECT

public:
    explicit DialogEnterClassRoom(QWidget *parent = nullptr);
    ~DialogEnterClassRoom() override;

public slots:
    // Hands the user and the class to the client context and closes.
    void clickOkButton();

private:
    void buildForm();
    void fillFromContext();

    QLineEdit *m_classId = nullptr;
    QLineEdit *m_userName = nullptr;
    QComboBox *m_role = nullptr;
    QComboBox *m_classType = nullptr;
    QComboBox *m_streamService = nullptr;
    QLineEdit *m_teacherName = nullptr;
    QLineEdit *m_teacherId = nullptr;
    QCheckBox *m_classOver = nullptr;
    QCheckBox *m_inClass = nullptr;
    QPushButton *m_okButton = nullptr;
};
