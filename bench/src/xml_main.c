/* Main program of the XML firmware image (bench/build-xml.sh): parses a
   document held in flash into libxml2's tree, walks and edits the tree,
   runs an XPath query, transforms the document with an XSLT style sheet
   (libxslt, with the EXSLT extensions) and writes the result to the UART.
   Also gives what the start-up code and the system calls expect. */
#include <stdio.h>
#include <string.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <libexslt/exslt.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

volatile unsigned system_ticks;

void systick_isr(void) { ++system_ticks; }

/* The cast to unsigned char keeps a byte such as 0xC3 from being sign-extended into the upper bits
   of the register. */
void uart_putc(char c) { *(volatile unsigned *)0x40001000u = (unsigned char)c; }

static const char config_xml[] =
    "<?xml version=\"1.0\"?>\n"
    "<board name=\"demo\" revision=\"3\">\n"
    "  <uart id=\"0\" baud=\"115200\"/>\n"
    "  <sensor id=\"1\" kind=\"temperature\"><limit low=\"-20\" high=\"85\"/></sensor>\n"
    "  <sensor id=\"2\" kind=\"pressure\"><limit low=\"300\" high=\"1100\"/></sensor>\n"
    "  <!-- spare -->\n"
    "</board>\n";

static const char summary_xsl[] =
    "<?xml version=\"1.0\"?>\n"
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"\n"
    "    xmlns:str=\"http://exslt.org/strings\" extension-element-prefixes=\"str\">\n"
    "  <xsl:output method=\"text\"/>\n"
    "  <xsl:template match=\"/board\">\n"
    "    <xsl:for-each select=\"sensor\"><xsl:sort select=\"@kind\"/>\n"
    "      <xsl:value-of select=\"str:padding(4, '-')\"/><xsl:value-of select=\"@kind\"/>\n"
    "    </xsl:for-each>\n"
    "  </xsl:template>\n"
    "</xsl:stylesheet>\n";

/* Counts the elements below a node, depth first, without recursion. */
static unsigned count_elements(xmlNodePtr root) {
  /* The root itself counts: config_xml gives 6 (board, uart, two sensor, two limit), since
     whitespace text and comments are other node types. A null root gives 0. */
  unsigned count = 0;
  xmlNodePtr node = root;
  while (node) {
    if (node->type == XML_ELEMENT_NODE) ++count;
    if (node->children) {
      node = node->children;
      continue;
    }
    while (node && node != root && !node->next) node = node->parent;
    /* Reaching root again means its subtree is done; stopping here keeps the walk out of root's
       own siblings. */
    if (!node || node == root) break;
    node = node->next;
  }
  return count;
}

/* Output callback for libxml2; returning the full length reports every byte as written. */
static int write_uart(void *context, const char *buffer, int length) {
  (void)context;
  for (int i = 0; i < length; ++i) uart_putc(buffer[i]);
  return length;
}

int main(void) {
  xmlInitParser();
  /* Must come before the transform, or str:padding in summary_xsl would be an unknown function. */
  exsltRegisterAll();
  /* The minus 1 leaves out the string's closing zero byte, which is not part of the document;
     config.xml is a label, no file is opened. */
  xmlDocPtr doc = xmlReadMemory(config_xml, (int)sizeof config_xml - 1, "config.xml", NULL, XML_PARSE_NONET);
  if (doc) {
    xmlNodePtr root = xmlDocGetRootElement(doc);
    printf("elements: %u\r\n", count_elements(root));
    /* Added after the count, so the printed number leaves it out, while the transform and the
       saved document include it. */
    xmlNodePtr added = xmlNewChild(root, NULL, BAD_CAST "sensor", NULL);
    xmlSetProp(added, BAD_CAST "id", BAD_CAST "3");
    xmlXPathContextPtr xpath = xmlXPathNewContext(doc);
    if (xpath) {
      xmlXPathObjectPtr found = xmlXPathEvalExpression(BAD_CAST "//sensor[@kind='pressure']/limit/@high", xpath);
      if (found && found->nodesetval && found->nodesetval->nodeNr > 0) {
        /* The content is a fresh copy that must be freed here; for config_xml it is 1100. */
        xmlChar *text = xmlNodeGetContent(found->nodesetval->nodeTab[0]);
        printf("pressure limit: %s\r\n", (const char *)text);
        xmlFree(text);
      }
      xmlXPathFreeObject(found);
      xmlXPathFreeContext(xpath);
    }
    xmlDocPtr sheet_doc = xmlReadMemory(summary_xsl, (int)sizeof summary_xsl - 1, "summary.xsl", NULL, XML_PARSE_NONET);
    /* On success the style sheet owns sheet_doc, so xsltFreeStylesheet frees both. */
    xsltStylesheetPtr sheet = sheet_doc ? xsltParseStylesheetDoc(sheet_doc) : NULL;
    if (sheet) {
      /* The added sensor has no kind and sorts first, so the text is
         --------pressure----temperature. */
      xmlDocPtr summary = xsltApplyStylesheet(sheet, doc, NULL);
      if (summary) {
        xmlOutputBufferPtr out = xmlOutputBufferCreateIO(write_uart, NULL, NULL, NULL);
        if (out) xsltSaveResultTo(out, summary, sheet);
        /* Closing flushes what is still buffered; without it the end of the text may not reach
           write_uart. */
        if (out) xmlOutputBufferClose(out);
        xmlFreeDoc(summary);
      }
      xsltFreeStylesheet(sheet);
    }
    xmlSaveCtxtPtr save = xmlSaveToIO(write_uart, NULL, NULL, NULL, XML_SAVE_FORMAT);
    if (save) {
      xmlSaveDoc(save, doc);
      xmlSaveClose(save);
    }
    xmlFreeDoc(doc);
  }
  /* libxslt builds on libxml2, so its globals go first. */
  xsltCleanupGlobals();
  xmlCleanupParser();
  for (;;) {
  }
}
