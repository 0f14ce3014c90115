#include "Config/ConfigDocument.h"

#include <cstring>
#include <memory>

#include "Json/JsonValue.h"

namespace {

using SE_Json::_JSON_Node;

// The value node of the first member called name of an object node, or null.
const _JSON_Node* Member(const _JSON_Node* object, const char* name) {
  if (!object || object->type != SE_Json::EJSONType_Object) return nullptr;
  for (const _JSON_Node* label = object->child; label; label = label->next)
    if (label->text && std::strcmp(label->text, name) == 0) return label->child;
  return nullptr;
}

// A member's text: a string's characters as written between its quotes, a number's literal; empty for
// the kinds without text.
CSE_UAL_Desc8 NodeText(const _JSON_Node* node) {
  if (node && node->text && (node->type == SE_Json::EJSONType_String || node->type == SE_Json::EJSONType_Number))
    return CSE_UAL_Desc8(node->text);
  return CSE_UAL_Desc8("");
}

// A resource: every member of the object becomes an attribute, in member order. Rejected (null) when the
// value is not an object or has no member.
SE_Ref<CSE_ConfigRes> ParseResourceNode(const _JSON_Node* node) {
  if (!node || node->type != SE_Json::EJSONType_Object || !node->child) return nullptr;
  SE_Ref<CSE_ConfigRes> res = SE_Ref<CSE_ConfigRes>::Adopt(CSE_ConfigRes::SE_Create());
  if (!res) return nullptr;
  for (const _JSON_Node* label = node->child; label; label = label->next) {
    if (!res->AddAttribute(SE_MakeUnique<_RESOURCE_ATTRIBUTE_X_>(CSE_UAL_Desc8(label->text ? label->text : ""),
                                                                  NodeText(label->child))))
      return nullptr;
  }
  if (!res->AttributeCount()) return nullptr;
  return res;
}

// A set: its "name" and its "r" (an array of resources, or one resource). Kept only when at least one
// resource was parsed and none was rejected.
SE_Ref<CSE_ConfigSet> ParseSetNode(const _JSON_Node* node) {
  if (!node || node->type != SE_Json::EJSONType_Object) return nullptr;
  SE_Ref<CSE_ConfigSet> set = SE_Ref<CSE_ConfigSet>::Adopt(CSE_ConfigSet::SE_Create(NodeText(Member(node, "name"))));
  if (!set) return nullptr;
  const _JSON_Node* r = Member(node, "r");
  if (!r) return nullptr;
  if (r->type == SE_Json::EJSONType_Array) {
    for (const _JSON_Node* e = r->child; e; e = e->next) {
      if (!set->AddResource(ParseResourceNode(e))) return nullptr;
    }
  } else {
    if (!set->AddResource(ParseResourceNode(r))) return nullptr;
  }
  if (!set->SE_GetConfigResCount()) return nullptr;
  return set;
}

}  // namespace

bool SE_ParseConfigDocument(const CSE_UAL_Desc8& text, CSE_UAL_Desc8& version,
                            std::vector<SE_Ref<CSE_ConfigSet>>& sets) {
  sets.clear();
  if (text.Length() == 0) return false;
  SE_Json::SE_JSON_Parser parser;
  SE_Json::SE_Value* rootValue = nullptr;
  if (SE::SE_Failed(parser.SE_Parse(text, &rootValue)) || !rootValue) return false;
  std::unique_ptr<SE_Json::SE_Value> root(rootValue);
  const _JSON_Node* config = Member(root->GetNode(), "config");
  if (!config) return false;
  if (const _JSON_Node* v = Member(config, "version")) version = NodeText(v);
  const _JSON_Node* set = Member(config, "set");
  if (!set) return false;
  // A document counts as accepted or rejected by its last set; an earlier rejected set is left out.
  bool ok = false;
  auto parseOne = [&sets, &ok](const _JSON_Node* node) {
    SE_Ref<CSE_ConfigSet> s = ParseSetNode(node);
    ok = static_cast<bool>(s);
    if (!s) return;
    try {
      sets.push_back(std::move(s));
    } catch (...) {
      ok = false;  // s still holds the set and releases it
    }
  };
  if (set->type == SE_Json::EJSONType_Array) {
    for (const _JSON_Node* e = set->child; e; e = e->next) parseOne(e);
  } else {
    parseOne(set);
  }
  return ok;
}
