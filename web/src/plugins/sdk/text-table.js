// A table of Chinese texts and their translations, for texts that arrive
// composed (a caption with a number, a host error with a path): a key is a
// whole text, or a pattern whose "{}" stands for any text; that text is
// translated in turn and put where the translation has its "{}".
// Pure: no page, no framework.

const HAN = /\p{Script=Han}/u;

function escape(s) {
  return s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** Whether `text` holds a Chinese character. */
export function hasHan(text) {
  return HAN.test(String(text ?? ''));
}

/**
 * Compiles `table` ({zh: other}) into `translate(text)`. Unknown text comes
 * back as it is; "<caption>: <rest>" is tried side by side, and each line of
 * a text with line breaks on its own.
 */
export function compileTextTable(table) {
  const exact = new Map();
  const patterns = [];
  for (const [zh, out] of Object.entries(table)) {
    if (!zh.includes('{}')) {
      exact.set(zh, out);
      continue;
    }
    const parts = zh.split('{}');
    patterns.push({ re: new RegExp('^' + parts.map(escape).join('([\\s\\S]*?)') + '$'), out, fixed: parts.join('').length });
  }
  // The most specific pattern first: "请求失败: HTTP {}" before "请求失败: {}".
  patterns.sort((a, b) => b.fixed - a.fixed);

  function line(text, depth) {
    if (!HAN.test(text) || depth > 6) return text;
    const known = exact.get(text) ?? exact.get(text.trim());
    if (known !== undefined) return known;
    for (const p of patterns) {
      const m = p.re.exec(text);
      if (!m) continue;
      let i = 1;
      return p.out.replace(/\{\}/g, () => line(m[i++] ?? '', depth + 1));
    }
    const sep = /: |：/.exec(text);
    if (sep) {
      const head = text.slice(0, sep.index);
      const rest = text.slice(sep.index + sep[0].length);
      return line(head, depth + 1) + (sep[0] === '：' ? ': ' : sep[0]) + line(rest, depth + 1);
    }
    return text;
  }

  return (text) => {
    const s = String(text ?? '');
    if (!HAN.test(s)) return s;
    return s
      .split('\n')
      .map((l) => line(l, 0))
      .join('\n');
  };
}
