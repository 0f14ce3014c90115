/*
 * Builds bar items and places them in a toolbar. The toolbar owns its items through references,
 * makes their custom views its subviews, and walks the items once to set positions, with fixed
 * spaces only moving the next item along.
 */
#include "platform/ui/Toolbar.h"

#include "platform/ui/Control.h"

namespace PL {

Ref<BarButtonItem> BarButtonItem::WithCustomView(const Ref<View>& view) {
  auto item = Make<BarButtonItem>();
  item->m_view = view;
  // Starts from the control's own state, so the item and its view agree.
  if (auto* c = dynamic_cast<Control*>(view.Get())) item->m_enabled = c->IsEnabled();
  return item;
}

Ref<BarButtonItem> BarButtonItem::FixedSpace(double width) {
  auto item = Make<BarButtonItem>();
  item->m_width = width;
  return item;
}

double BarButtonItem::Width() const { return m_view ? m_view->Frame().size.width : m_width; }

void BarButtonItem::SetEnabled(bool e) {
  m_enabled = e;
  if (auto* c = dynamic_cast<Control*>(m_view.Get())) c->SetEnabled(e);
}

void Toolbar::SetItems(std::vector<Ref<BarButtonItem>> items, bool animated) {
  (void)animated;
  // Old views leave before new ones are added, so a view in both lists stays; one since moved to
  // another parent is left there.
  for (const auto& item : m_items)
    if (item->CustomView() && item->CustomView()->Superview() == this) item->CustomView()->RemoveFromSuperview();
  m_items = std::move(items);
  for (const auto& item : m_items)
    if (item->CustomView()) AddSubview(item->CustomView());
  LayoutSubviews();
}

void Toolbar::LayoutSubviews() {
  double x = 0;
  const double h = Bounds().size.height;
  for (const auto& item : m_items) {
    if (View* v = item->CustomView()) {
      Rect f = v->Frame();
      // A view 30 high in a bar 44 high gets y = 7.
      f.origin = Point{x, (h - f.size.height) / 2};
      v->SetFrame(f);
    }
    x += item->Width();
  }
}

}  // namespace PL
