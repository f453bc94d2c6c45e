// The teacher board's content area between document and video, and the
// stream announcements that tell the students which stream is the main one.
#include "classboard/teacher/teacherclassboard.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "widgets/mainwindowbase.h"
#include "model/classcontroller.h"
#include "model/user.h"
#include "devices/devicecontroller.h"
#include "documents/bars/scrollbarframe.h"
#include "documents/model/mutidocmanager.h"
#include "documents/model/doccontainer.h"
#include "documents/model/docitem.h"
#include "documents/model/slideadapter.h"
#include "im/defaultimsession.h"
#include "preview/mainwindowpreviewframe.h"
#include "preview/videoholder.h"
#include "stream/captureadapter.h"
#include "stream/playeradapter.h"
#include "stream/streamsession.h"
#include "widgets/confirmdialog.h"

#include <QtDebug>

// Announces the streams that go with a slide on stage and returns the type mask for the core
// holder: 6 in class mode 3 or when a screen stream is announced, otherwise 0. flipContentToSlide
// tests it for 4, so 6 (4 + 2) puts the teacher's own capture back into the holder, while 0 leaves
// the holder empty.
int TeacherClassBoard::announceSlideModeStreams()
{
    StreamSession *session = StreamSession::current();
    if (!session || !mClassController) {
        return 0;
    }
    if (currentContextClassMode(1) == 3) {
        session->addLargeClassStream(mClassController->mixStreamId(),
                                     mClassController->backupScreenStreamId(),
                                     mClassController->backupCameraStreamId(),
                                     mClassController->h5MixStreamId());
        // The ids kept in the controller have to match the order just announced: the backup screen
        // first and the backup camera second. flipPreviewToPrimary makes the opposite choice when
        // a camera takes the stage.
        mClassController->setLargeClassPrimaryStreamId(mClassController->backupScreenStreamId());
        mClassController->setLargeClassSecondaryStreamId(mClassController->backupCameraStreamId());
        return 6;
    }
    int mask = 0;
    // The video in the core holder is moved to second place (2) before the screen is announced as
    // the main stream (1). The teacher's camera is known by its capture object; a source of type 2
    // has to be looked up among the players to get its stream address and user.
    if (mCoreVideoHolder && mCoreVideoHolder->source() && mCoreVideoHolder->source() == cameraCapture()) {
        session->changeStream(mClassController->cameraStreamId(), 3, 2);
    } else if (mCoreVideoHolder && mCoreVideoHolder->sourceType() == 2) {
        for (PlayerEntry *entry : mStreams.entries()) {
            if (entry->player() && static_cast<QObject *>(entry->player()) == mCoreVideoHolder->source()) {
                User *user = entry->user();
                session->changePlayerStream(entry->streamUrl(), entry->streamType(), 2, entry->userId(),
                                            user ? user->name() : QString(), user ? user->type() : QString(), false);
                break;
            }
        }
    }
    if (isScreenPublishNeeded()) {
        mask = 6;
        session->addStream(mClassController->screenStreamId(), 6, 1);
    }
    return mask;
}

// Tells the class through the IM session whether the slide is on view. For a large-class teacher
// nothing is sent.
void TeacherClassBoard::setSlideVisibleForClass(bool visible)
{
    if (mClassController && mClassController->isLargeClassTeacher()) {
        return;
    }
    if (DefaultImSession *im = DefaultImSession::instance()) {
        im->setSlideVisible(visible);
    }
}

// The swap is done just while the core video frame is visible, so a repeated call with that frame
// hidden announces no streams; the base flip runs in both cases. Inside, the frames are swapped
// first, then the streams are announced, then the core holder is emptied or refilled.
void TeacherClassBoard::flipContentToSlide()
{
    if (mCoreVideoFrame && mCoreVideoFrame->isVisible()) {
        MainWindowBase *window = MainWindowBase::instance();
        const bool minimised = window && window->isMinimized();
        // The page bar needs an active bar and stays as it is when a mode 3 class has its window
        // minimised. In mode 1 a minimised window does not hold it back.
        if (m_pageControlFrame && m_activePageBar && !(currentContextClassMode(1) == 3 && minimised)) {
            m_pageControlFrame->show();
        }
        if (mSliderFrame) {
            // Once this frame is visible docRecordArea() prefers it, even while the core video
            // frame still shows.
            mSliderFrame->show();
        }
        mCoreVideoFrame->hide();
        if (m_activeSlideAdapter) {
            m_activeSlideAdapter->setMouseEnabled(true);
        }
        setSlideVisibleForClass(true);
        if (m_activeSlideAdapter) {
            m_activeSlideAdapter->fitToContainer(0);
        }
        const bool ownCameraInCore =
            mCoreVideoHolder && mCoreVideoHolder->source() && mCoreVideoHolder->source() == cameraCapture();
        // In mode 3 the streams and the holder are rearranged just when the teacher's own capture
        // fills the core holder. In the other modes this happens whatever the holder shows.
        if (currentContextClassMode(1) != 3 || ownCameraInCore) {
            // The announcements read the core holder's source, so they must come before the holder
            // is handed back to the preview and reset.
            const int mask = announceSlideModeStreams();
            changeCoreVideoToPreview(nullptr);
            if (mCoreVideoHolder) {
                mCoreVideoHolder->reset();
            }
            // With mask 6 the teacher's capture returns to the core holder although its frame is
            // now hidden, carrying the same types as the announced screen stream. User and types
            // are set before the source, and onRendered() follows last.
            if (mask & 4 && mCoreVideoHolder && cameraCapture()) {
                ClientContext *context = ClientContext::instance();
                mCoreVideoHolder->setUser(context ? context->currentUser() : nullptr);
                mCoreVideoHolder->setStreamTypes(unsigned(mask));
                mCoreVideoHolder->setSource(1, cameraCapture());
                mCoreVideoHolder->onRendered();
            }
        }
        adjustCaptures();
    }
    ClassBoard::flipContentToSlide();
}

// Counterpart of flipContentToSlide, which does its work just while the slide frame is visible. It
// announces no streams itself; flipPreviewToPrimary does that for the preview it moves.
void TeacherClassBoard::flipContentToVideo()
{
    if (mSliderFrame && mSliderFrame->isVisible()) {
        if (m_docManager) {
            // The snapshot is updated before the frames are hidden, while the document is still on
            // view.
            m_docManager->updateCurrentSnapshot();
        }
        if (m_pageControlFrame) {
            m_pageControlFrame->hide();
        }
        if (m_scrollBarFrame) {
            m_scrollBarFrame->hide();
        }
        mSliderFrame->hide();
        if (m_activeSlideAdapter) {
            m_activeSlideAdapter->setMouseEnabled(false);
        }
        setSlideVisibleForClass(false);
        if (mCoreVideoFrame) {
            mCoreVideoFrame->show();
        }
        if (m_docManager) {
            // Hiding the slide frame is not relied on for floating documents: their views are
            // hidden one by one.
            for (DocContainer *container : m_docManager->displayedDocContainers()) {
                if (container->docItem() && container->docItem()->isFloating()) {
                    container->docItem()->hideView();
                }
            }
        }
    }
    ClassBoard::flipContentToVideo();
}

// Brings a preview to the core video and announces the change of main stream. It is refused while
// the screen is shared, when the preview's camera state is not 1, or while another flip is
// running. The announcements are worked out from both holders as they stand, so the holders are
// changed last.
void TeacherClassBoard::flipPreviewToPrimary(const PreviewVideoHolder *preview)
{
    if (!preview || !preview->source()) {
        return;
    }
    qInfo() << "TeacherClassBoard::flipPreviewToPrimary";
    if (mClassController && mClassController->isSharingScreen()) {
        qInfo() << "--in sharing screen, cannot fullscreen video";
        popTipDialogWithKey(QStringLiteral("ShareScreenOnPlatformTipsText"), true);
        return;
    }
    if (preview->cameraState() != 1) {
        qInfo() << "--video camera is not open, cannot fullscreen";
        return;
    }
    if (m_flippingPreview) {
        qInfo() << "--in changing preview to primary";
        return;
    }
    // Guards against a second flip begun while this one is under way. An early return added
    // between here and the last line would leave the flag set and block later flips.
    m_flippingPreview = true;
    const QString userId = preview->userId();
    if (shouldAuthorizeOnFocus(userId)) {
        toggleUserStreamAuthorization(userId, 3);
    }
    StreamSession *session = StreamSession::current();
    const unsigned types = preview->streamTypes();
    const int mode = currentContextClassMode(1);
    if (session && mClassController) {
        const QString camera = mClassController->cameraStreamId();
        const QString screen = mClassController->screenStreamId();
        if (mode == 1) {
            // In mode 1 a preview without bit 4 makes the camera the main stream and drops the
            // screen stream: types 3 leads to changeStream(camera, 3, 1). With types 6 the camera
            // goes to second place and the screen stream is kept.
            if (!(types & 4)) {
                session->changeStream(camera, 3, 1);
                session->removeStream(screen);
            } else {
                session->changeStream(camera, 3, 2);
                // The teacher's documents are always synchronised: no second
                // stream replaces them.
            }
        } else if (mode == 3) {
            // The empty second id leaves the backup screen out. The backup camera becomes the
            // primary stream and there is no secondary one, until announceSlideModeStreams sets
            // both again.
            session->addLargeClassStream(mClassController->mixStreamId(), QString(),
                                         mClassController->backupCameraStreamId(),
                                         mClassController->h5MixStreamId());
            mClassController->setLargeClassPrimaryStreamId(mClassController->backupCameraStreamId());
            mClassController->setLargeClassSecondaryStreamId(QString());
        } else {
            // Finds the player behind a holder's source. The test for a null source keeps it from
            // matching an entry that has no player.
            auto entryOf = [this](QObject *source) -> PlayerEntry * {
                for (PlayerEntry *entry : mStreams.entries()) {
                    if (source && static_cast<QObject *>(entry->player()) == source) {
                        return entry;
                    }
                }
                return nullptr;
            };
            // In the remaining modes the incoming stream is raised to 1 first, then the one in the
            // core holder is lowered. If a student's preview replaces the teacher's capture with
            // types 6, the student's stream becomes the main one and the screen stream is removed.
            if (preview->sourceType() == 2) {
                if (PlayerEntry *entry = entryOf(preview->source())) {
                    User *user = entry->user();
                    session->changePlayerStream(entry->streamUrl(), entry->streamType(), 1, entry->userId(),
                                                user ? user->name() : QString(), user ? user->type() : QString(),
                                                false);
                    setUserOnStage(entry->userId(), true);
                }
            } else if (preview->source() == cameraCapture() && types == 3) {
                session->changeStream(camera, 3, 1);
            }
            // The core holder still has its old source at this point, which tells which stream has
            // to give way.
            if (mCoreVideoHolder && mCoreVideoHolder->source()) {
                if (mCoreVideoHolder->source() == cameraCapture()) {
                    if (mCoreVideoHolder->streamTypes() & 4) {
                        session->removeStream(screen);
                    } else {
                        session->changeStream(camera, 3, 2);
                    }
                } else if (mCoreVideoHolder->sourceType() == 2) {
                    if (PlayerEntry *entry = entryOf(mCoreVideoHolder->source())) {
                        User *user = entry->user();
                        session->changePlayerStream(entry->streamUrl(), entry->streamType(), 2, entry->userId(),
                                                    user ? user->name() : QString(),
                                                    user ? user->type() : QString(), false);
                    }
                }
            }
        }
    }
    // This replaces the core holder's source, so the announcements that compare old and new have
    // to be finished by now.
    changePreviewToCoreVideo(preview);
    adjustCaptures();
    m_flippingPreview = false;
}

// Before the base moves the core video back, its user is taken off stage and, if listed in
// m_coHosting, loses the co-hosting through type 0. The user id is read from the holder first,
// while it still has its source.
void TeacherClassBoard::changeCoreVideoToPreview(PreviewVideoHolder *preview)
{
    if (mCoreVideoHolder && mCoreVideoHolder->source()) {
        const QString userId = mCoreVideoHolder->userId();
        setUserOnStage(userId, false);
        if (m_coHosting->contains(userId)) {
            controlUserStream(userId, 0);
        }
    }
    ClassBoard::changeCoreVideoToPreview(preview);
}

// After the base's work an ongoing mode 3 class with a running camera also refreshes its mix.
// updateMixStreams waits on a timer, so calls in quick succession are merged.
void TeacherClassBoard::adjustCaptures()
{
    ClassBoard::adjustCaptures();
    if (currentContextClassMode(1) == 3 && currentClassStatus() == ClassEntry::StatusOngoing && cameraCapture() &&
        !cameraCapture()->isStopped() && mClassController &&
        mClassController->deviceController()->isCameraCheckEnabled()) {
        updateMixStreams();
    }
}

// A double click reopens the current document, whichever preview was clicked. While the screen is
// being shared it does nothing.
void TeacherClassBoard::doubleClickedPreview(const PreviewFrame *frame)
{
    Q_UNUSED(frame)
    if (mClassController && mClassController->isSharingScreen()) {
        return;
    }
    if (m_docManager) {
        m_docManager->reopenCurrentDoc();
    }
}
