// The operator's news on the dashboard: an Atom or RSS feed read by the view's own XML
// parser (nothing in a feed runs, no entity is fetched), only its text shown, the newest
// items first with a mark on those the player has not seen; each opens in the browser.
'use strict';

const NEWS_SHOWN = 4;            // items on the dashboard
const NEWS_MAX_ITEMS = 50;       // read from a feed at most
const NEWS_MAX_BYTES = 512 * 1024;
const NEWS_SUMMARY_CHARS = 160;  // a few lines of plain text

let newsSeen = new Set();  // ids of the items the player has seen (kept by the launcher)

// The text of an element, markup and all reduced to plain words; escaped HTML in an RSS
// description is parsed once more as HTML in a document of its own that runs nothing.
function plainText(node, isHtml) {
  const text = node ? node.textContent : '';
  if (!isHtml || !/[<&]/.test(text)) return text.replace(/\s+/g, ' ').trim();
  const html = new DOMParser().parseFromString(text, 'text/html');
  return (html.body ? html.body.textContent : '').replace(/\s+/g, ' ').trim();
}

function firstChild(parent, names) {
  for (const child of parent.children) {
    if (names.includes(child.localName)) return child;
  }
  return null;
}

// Only web addresses open (openUrl takes nothing else either).
function webLink(text) {
  const link = String(text || '').trim();
  return /^https?:\/\/[^\s]+$/i.test(link) ? link : '';
}

// The items of an Atom or RSS 2.0 feed, newest first: {id, title, date, summary, link};
// null when the text is no feed (malformed, too large, another kind of document).
function readFeed(text) {
  if (typeof text !== 'string' || text.length > NEWS_MAX_BYTES) return null;
  // A document type is where entities are declared (and bombs built): a feed has none.
  if (/<!DOCTYPE/i.test(text)) return null;
  const xml = new DOMParser().parseFromString(text, 'application/xml');
  if (xml.getElementsByTagName('parsererror').length) return null;
  const root = xml.documentElement;
  let entries;
  if (root.localName === 'feed') {
    entries = Array.from(root.children).filter((child) => child.localName === 'entry');
  } else if (root.localName === 'rss') {
    const channel = firstChild(root, ['channel']);
    entries = channel ? Array.from(channel.children).filter((child) => child.localName === 'item') : [];
  } else {
    return null;
  }
  const items = entries.slice(0, NEWS_MAX_ITEMS).map((entry) => {
    const atom = root.localName === 'feed';
    const linkNode = atom
      ? Array.from(entry.children).find((child) => child.localName === 'link' && (child.getAttribute('rel') || 'alternate') === 'alternate')
      : firstChild(entry, ['link']);
    const link = webLink(atom ? linkNode && linkNode.getAttribute('href') : linkNode && linkNode.textContent);
    const dateText = plainText(firstChild(entry, atom ? ['updated', 'published'] : ['pubDate', 'date']), false);
    const date = Date.parse(dateText);
    const summaryNode = firstChild(entry, atom ? ['summary', 'content'] : ['description']);
    const htmlSummary = !atom || (summaryNode && /html/.test(summaryNode.getAttribute('type') || ''));
    let summary = plainText(summaryNode, htmlSummary);
    if (summary.length > NEWS_SUMMARY_CHARS) summary = summary.slice(0, NEWS_SUMMARY_CHARS - 1).trimEnd() + '…';
    const title = plainText(firstChild(entry, ['title']), false);
    const id = plainText(firstChild(entry, atom ? ['id'] : ['guid']), false) || link || title;
    return { id: id.slice(0, 500), title, date: Number.isNaN(date) ? null : date, summary, link };
  }).filter((item) => item.title || item.summary);
  items.sort((a, b) => (b.date || 0) - (a.date || 0));
  return items;
}

function newsDateText(date) {
  return date === null ? '' : new Date(date).toLocaleDateString('ru-RU', { day: 'numeric', month: 'long' });
}

// The items on the dashboard, as text; the ones shown become seen for the next time.
function showNews(items) {
  const panel = document.getElementById('news-panel');
  const list = document.getElementById('news-list');
  if (!panel || !list) return;
  list.replaceChildren();
  const shown = items.slice(0, NEWS_SHOWN);
  for (const item of shown) {
    const entry = document.createElement('li');
    entry.className = 'news-item';
    const head = document.createElement(item.link ? 'a' : 'div');
    head.className = 'news-title';
    if (item.link) {
      head.setAttribute('href', item.link);
      head.target = '_blank';
      head.rel = 'noopener';
      head.onclick = function () { return openLink(head); };
    }
    head.textContent = item.title || item.summary;
    entry.append(head);
    const meta = document.createElement('div');
    meta.className = 'news-meta';
    if (!newsSeen.has(item.id)) {
      const mark = document.createElement('span');
      mark.className = 'news-new';
      mark.textContent = 'новое';
      meta.append(mark);
    }
    const date = newsDateText(item.date);
    if (date) meta.append(document.createTextNode(date));
    entry.append(meta);
    if (item.title && item.summary) {
      const summary = document.createElement('p');
      summary.className = 'news-summary';
      summary.textContent = item.summary;
      entry.append(summary);
    }
    list.append(entry);
  }
  panel.hidden = shown.length === 0;
  if (shown.length) callBound('saveNewsSeen', JSON.stringify(shown.map((item) => item.id)));
}

// Told by the launcher when the feed has changed: shown, and kept for the next start,
// when it is a feed; anything else leaves the news shown as they were.
window.mivoNews = function (text) {
  const items = readFeed(text);
  if (!items) return;
  showNews(items);
  callBound('keepNews');
};

// At load: the copy kept from an earlier start, at once (and offline).
async function restoreNews() {
  if (typeof window.getNews !== 'function') return;
  try {
    const kept = JSON.parse(await window.getNews());
    newsSeen = new Set(Array.isArray(kept.seen) ? kept.seen.map(String) : []);
    const items = kept.feed ? readFeed(kept.feed) : null;
    if (items) showNews(items);
  } catch (error) {
    // No kept news: the panel stays hidden until a feed arrives.
  }
}
