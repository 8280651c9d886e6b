#pragma once
#include <QAbstractButton>
#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "filebox/FileBoxActivation.h"
#include "home/OnboardingModel.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace halvern {

class HalvernSwitch;
class ToolIcon;

// What the guide reaches outside itself; the stand-ins are the defaults.
struct OnboardingServices {
    // The file-type association page on the shared association store.
    std::function<QWidget*(QWidget* parent)> makeAssociationsView;
    // Opens the desktop's privacy settings; false when none is known or the start failed.
    std::function<bool()> openPrivacySettings;
    // Opens the application's own file-manager menu settings.
    std::function<void(QWidget* over)> openFileManagerMenu;
};
OnboardingServices& onboardingServices();

// A screenshot of the guide, fitted into its space with a 5 pt inset; the
// mini window's picture carries the badge naming the window.
class OnboardingPictureView : public QWidget {
    Q_OBJECT
public:
    OnboardingPictureView(const QString& base, bool focusMenu, QWidget* parent = nullptr);
    OnboardingPictureView(QImage image, bool badge, int inset, QWidget* parent = nullptr);
    const QImage& image() const { return image_; }
    bool hasPicture() const { return !image_.isNull(); }
    QRectF pictureRect() const;
    QSize sizeHint() const override { return {400, 220}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    bool badge_ = false;
    int inset_ = 5;
};

// The feature tour: one of five items at a time with its position.
class HalvernQuickTour : public QWidget {
    Q_OBJECT
public:
    struct Item {
        QString symbol, title, detail;
    };
    static const std::vector<Item>& basicItems();

    explicit HalvernQuickTour(QWidget* parent = nullptr);
    int index() const;
    void select(int selected);
    QPushButton* previousButton() const { return previous_; }
    QPushButton* nextButton() const { return next_; }
    QLabel* titleLabel() const { return title_; }
    QString positionText() const;

private:
    void refresh();
    int selected_ = 0;
    QLabel* symbol_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* detail_ = nullptr;
    QWidget* position_ = nullptr;
    QPushButton* previous_ = nullptr;
    QPushButton* next_ = nullptr;
};

// The file box's introduction with its switch.
class ReferenceBoxOnboarding : public QWidget {
    Q_OBJECT
public:
    explicit ReferenceBoxOnboarding(FileBoxActivation activation, QWidget* parent = nullptr);
    HalvernSwitch* boxSwitch() const { return switch_; }
    OnboardingPictureView* picture() const { return picture_; }

private:
    FileBoxActivation activation_;
    HalvernSwitch* switch_ = nullptr;
    OnboardingPictureView* picture_ = nullptr;
};

// The eight-step welcome guide, window-modal over the settings window.
class HalvernOnboarding : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize guideSize{724, 536};
    explicit HalvernOnboarding(HalvernOnboardingStep initialStep, QWidget* parent = nullptr);

    HalvernOnboardingStep current() const { return current_; }
    void move(int offset);
    void setCurrent(HalvernOnboardingStep step);

    QLabel* subtitleLabel() const { return subtitle_; }
    QLabel* titleLabel() const { return title_; }
    QPushButton* backButton() const { return back_; }
    QPushButton* skipButton() const { return skip_; }
    QPushButton* primaryButton() const { return primary_; }
    ToolIcon* closeButton() const { return close_; }
    const std::vector<QAbstractButton*>& dots() const { return dots_; }
    QWidget* content() const { return content_; }
    QDialog* formatsSheet() const { return formats_; }
    const QString& systemSettingsError() const { return systemSettingsError_; }
    // Opens the formats sheet over the guide.
    void chooseFormats();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showStep();
    QWidget* makeContent(HalvernOnboardingStep step);

    HalvernOnboardingStep current_;
    bool userConfirmedAccess_ = false;
    QString systemSettingsError_;
    QLabel* subtitle_ = nullptr;
    QLabel* title_ = nullptr;
    ToolIcon* close_ = nullptr;
    QVBoxLayout* body_ = nullptr;
    QWidget* content_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* skip_ = nullptr;
    QPushButton* primary_ = nullptr;
    std::vector<QAbstractButton*> dots_;
    QPointer<QDialog> formats_;
};

// The general page's card that opens the guide ("重新显示").
QWidget* makeWelcomeCard(QWidget* parent);
// The privacy settings' command for this desktop: program and arguments; empty when none is known.
QStringList privacySettingsCommand(const QString& desktop, const QString& flatpakId);

}  // namespace halvern
