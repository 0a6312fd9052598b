/*
 * Checks the XML parser on well-formed input, on declared encodings, on very deep and very wide
 * documents and on a table of malformed ones. A parsed document keeps its elements in one flat
 * list, where parents and children refer to each other by index, and the accessors look them up
 * there. Malformed input ends in a FileError whose message names the file and the line, so the
 * tests compare that text and not just the type.
 */
#include "vectors/import_xml.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/error.h"
#include "core/gbk.h"

namespace koral {
namespace {

using ::testing::HasSubstr;

TEST(ParseXml, ElementsAttributesTextAndLines) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<!-- a comment -->\r\n"
      "<g:root xmlns:g=\"urn:x\" a='1'>\r\n"
      "  <vec from=\"A&amp;B\" to=\"C\tD\" note=\"&lt;&gt;&quot;&apos;&#65;&#x42;\"/>\r\n"
      "  <t>x &lt; y<![CDATA[ <raw> & ]]>&#x4E2D;</t><?pi skipped?>\r\n"
      "  <e></e><e />\r\n"
      "</g:root>\r\n"
      "<!-- after -->\r\n";
  const XmlDocument doc = ParseXml(xml, "f.xml");
  // The five are the root, vec, t and the two forms of e. Comments, the CDATA section and the
  // processing instruction add no element.
  ASSERT_EQ(doc.elements.size(), 5u);
  const XmlElement& root = doc.Root();
  EXPECT_EQ(root.name, "g:root");
  EXPECT_EQ(root.LocalName(), "root");
  EXPECT_EQ(root.line, 3);
  ASSERT_NE(root.Attribute("a"), nullptr);
  EXPECT_EQ(root.Attribute("a")->value, "1");
  EXPECT_EQ(root.children.size(), 4u);
  const XmlElement& vec = doc.At(root.children[0]);
  EXPECT_EQ(vec.line, 4);
  // The parent is an index into the document's list, and the root is the first entry.
  EXPECT_EQ(vec.parent, 0u);
  EXPECT_EQ(vec.Attribute("from")->value, "A&B");
  EXPECT_EQ(vec.Attribute("to")->value, "C D");  // attribute white space normalised
  // The last two references are character codes, decimal 65 for A and hexadecimal 42 for B.
  EXPECT_EQ(vec.Attribute("note")->value, "<>\"'AB");
  const XmlElement* t = doc.Child(root, "t");
  ASSERT_NE(t, nullptr);
  // Plain text, the CDATA section and the character reference are joined into one string. Inside
  // CDATA the markup characters stand as they are.
  EXPECT_EQ(t->text, "x < y <raw> & 中");
  EXPECT_EQ(t->line, 5);
  EXPECT_EQ(doc.Child(root, "missing"), nullptr);
}

TEST(ParseXml, DeclaredEncodingsAndByteOrderMark) {
  const std::string gbk = *Utf8ToGbk("<?xml version=\"1.0\" encoding=\"GBK\"?><a>点名</a>");
  EXPECT_EQ(ParseXml(gbk, "g.xml").Root().text, "点名");
  EXPECT_EQ(ParseXml("\xEF\xBB\xBF<a>\xC3\xA9</a>", "b.xml").Root().text, "é");
  EXPECT_EQ(ParseXml("<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>", "l.xml").Root().text,
            "é");
}

TEST(ParseXml, DeepNestingNeedsNoRecursion) {
  constexpr int kDepth = 200000;
  std::string xml;
  for (int i = 0; i < kDepth; ++i) xml += "<a>";
  // The opening tags take 600,000 bytes and the closing ones 800,000. Half of the text therefore
  // ends after 25,000 closing tags, with 175,000 elements still open.
  for (int i = 0; i < kDepth; ++i) xml += "</a>";
  EXPECT_EQ(ParseXml(xml, "deep.xml").elements.size(), static_cast<std::size_t>(kDepth));
  // Unclosed at that depth: an error, not a crash.
  EXPECT_THROW(ParseXml(xml.substr(0, xml.size() / 2), "deep.xml"), FileError);
}

// Names are told apart per element: the same name on two elements is no
// repetition, and one repeated after many others is found.
TEST(ParseXml, RepeatedAttributesAmongManyAndAcrossElements) {
  std::string many = "<a>\n<b";
  for (int i = 0; i < 20000; ++i) many += " n" + std::to_string(i) + "='" + std::to_string(i) + "'";
  const XmlDocument ok = ParseXml(many + "/>\n<b n0='x'/></a>", "many.xml");
  ASSERT_EQ(ok.elements.size(), 3u);
  EXPECT_EQ(ok.elements[1].attributes.size(), 20000u);
  EXPECT_EQ(ok.elements[2].Attribute("n0")->value, "x");
  try {
    // Repeats the last of the 20,000 names, so the check has to remember all of them.
    ParseXml(many + " n19999='again'/></a>", "many.xml");
    ADD_FAILURE() << "a repeated attribute was accepted";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), "文件 many.xml 第2行: 属性n19999重复");
  }
}

TEST(ParseXml, RefusesMalformedDocumentsNamingFileAndLine) {
  struct Case {
    const char* xml;
    int line;
    const char* detail;
  };
  // Each row gives the line that must be reported and a fragment of the message. For an unclosed
  // element that is the line where the text ends, not the one where the element began.
  const Case cases[] = {
      {"", 1, "没有XML元素"},
      {"  \n", 1, "没有XML元素"},
      {"<?xml version=\"1.0\"?>\n", 1, "没有XML元素"},
      {"<a>\n<b>\n</a>", 3, "不匹配"},
      {"<a>\n<b>", 2, "结束之前中断"},
      {"<a>\n<b x=\"1\"\n", 2, "没有结束"},
      {"<a/>\n<b/>", 2, "第二个根元素"},
      {"x<a/>", 1, "根元素之外有文本"},
      {"<a/>\ntail", 2, "根元素之外有文本"},
      {"</a>", 1, "没有对应的开始标记"},
      {"<a x='1' x='2'/>", 1, "重复"},
      {"<a x=1/>", 1, "缺少引号"},
      {"<a x='1'y='2'/>", 1, "缺少空白"},
      {"<a x='<'/>", 1, "“<”"},
      {"<a>\n&nbsp;</a>", 2, "未知的实体"},
      {"<a>& b</a>", 1, "实体引用"},
      {"<a>&#0;</a>", 1, "字符引用"},
      {"<a>&#xD800;</a>", 1, "字符引用"},
      {"<a>&#x110000;</a>", 1, "字符引用"},
      {"<a>]]></a>", 1, "]]>"},
      {"<a>\n<!-- x -- y --></a>", 2, "--"},
      {"<a><!-- open", 1, "注释没有结束"},
      {"<![CDATA[x]]><a/>", 1, "CDATA"},
      {"<a><![CDATA[x</a>", 1, "CDATA段没有结束"},
      {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", 1, "DOCTYPE"},
      {"<a/>\n<?xml version=\"1.0\"?>", 2, "XML声明只能在文件开头"},
      {"<?xml version=\"2.0\"?><a/>", 1, "版本"},
      {"<?xml version=\"1.0\" encoding=\"EBCDIC\"?><a/>", 1, "不支持的编码"},
      {"<a>\n\n\xC3(</a>", 3, "UTF-8"},
      {"<a>\n\x01</a>", 2, "控制字符"},
      {"<1a/>", 1, "元素名无效"},
      {"<a><b></b", 1, "没有结束"},
      {"\xFF\xFE<\0a\0/\0>\0", 1, "UTF-16"},
  };
  for (const Case& c : cases) {
    try {
      // length() stops at the first zero byte, which in the UTF-16 row comes after three bytes.
      // Adding 8 takes in the rest, up to and including the literal's closing zero.
      ParseXml(std::string(c.xml, std::char_traits<char>::length(c.xml) +
                                      (std::string_view(c.xml).substr(0, 2) == "\xFF\xFE" ? 8 : 0)),
               "bad.xml");
      ADD_FAILURE() << "accepted: " << c.xml;
    } catch (const FileError& e) {
      const std::string want = "文件 bad.xml 第" + std::to_string(c.line) + "行";
      EXPECT_THAT(e.what(), HasSubstr(want)) << c.xml;
      EXPECT_THAT(e.what(), HasSubstr(c.detail)) << c.xml;
    }
  }
}

TEST(ParseXml, DeclaredGbkThatIsNotGbkNamesTheLine) {
  const std::string xml = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<a>\n\x81\x20</a>";
  EXPECT_THAT([&] { ParseXml(xml, "g.xml"); },
              ::testing::ThrowsMessage<FileError>(HasSubstr("文件 g.xml 第3行")));
}

}  // namespace
}  // namespace koral
