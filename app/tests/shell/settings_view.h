#pragma once

// The demo root view for the settings pages: an in-memory keychain (signing out deletes the
// token) and a picker that answers from what the test gives it.

#include <QQuickItem>
#include <algorithm>

#include "chats/demo_root_view.h"
#include "shell/platform/keychain.h"
#include "data/account/secure_storage.h"
#include "features/profile/image_picker.h"

namespace orlind::app::testing {

class SettingsView : public DemoRootView {
 protected:
  void SetUp() override {
    _scope.overrideWith<SecureStorage>(secureStorageProvider, [](ProviderScope&) {
      return std::make_unique<SecureStorage>(std::make_unique<MemoryKeychain>());
    });
    _scope.overrideWith<ImagePicker>(imagePickerProvider, [this](ProviderScope&) -> std::unique_ptr<ImagePicker> {
      auto p = std::make_unique<FixedImagePicker>();
      _picker = p.get();
      return p;
    });
    DemoRootView::SetUp();
  }
  // Scrolls the named list until the named row is in the window.
  void reveal(const QString& list, const QString& name) {
    QQuickItem* view = nullptr;
    QQuickItem* row = nullptr;
    ASSERT_TRUE(QmlHarness::waitFor([&] { return (view = shown(list)) && (row = shown(name)); }))
        << name.toStdString();
    QQuickItem* content = view->property("contentItem").value<QQuickItem*>();
    const qreal y = row->mapToItem(content, QPointF(0, 0)).y();
    const qreal most = std::max<qreal>(0, view->property("contentHeight").toReal() - view->height());
    view->setProperty("contentY", std::clamp<qreal>(y - view->height() / 2, 0, most));
  }
  void reveal(const QString& name) { reveal(QStringLiteral("settings-list"), name); }

  FixedImagePicker* _picker = nullptr;
};

}  // namespace orlind::app::testing
