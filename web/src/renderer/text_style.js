// How text on the picture looks: subtitles and title clips share one style
// record. A track's `style` sets it for every clip on the track; a clip's
// own `style` overrides single fields. Every field is optional and an absent
// one means the default below, so documents without styles draw as before.
//
//   font          family name ('' = the interface font)
//   size          canvas pixels (absent: 5.5 % of the canvas height)
//   bold          true
//   color         '#rrggbb' or '#rrggbbaa', '#ffffff'
//   outline       outline width in canvas pixels, 0 = none (absent: size / 8, at least 2)
//   outlineColor  '#000000d9'
//   box           a background box behind the text, false
//   boxColor      '#00000099'
//   position      'bottom' | 'top' | 'custom'
//   x, y          with 'custom': where the text sits, fractions of the canvas
//                 (x: the aligned edge or centre, y: the middle of the text), 0.5
//   align         'left' | 'center' | 'right'

export const TEXT_POSITIONS = ['bottom', 'top', 'custom'];
export const TEXT_ALIGNS = ['left', 'center', 'right'];
// Families tried after the chosen one: Chinese falls back to a CJK face and
// Latin stays in the chosen face, in the preview and in the export alike.
export const FALLBACK_FAMILIES = ['system-ui', 'Noto Sans CJK SC', 'WenQuanYi Micro Hei', 'sans-serif'];

export const DEFAULT_TEXT_STYLE = Object.freeze({
  font: '',
  size: null,
  bold: true,
  color: '#ffffff',
  outline: null,
  outlineColor: '#000000d9',
  box: false,
  boxColor: '#00000099',
  position: 'bottom',
  x: 0.5,
  y: 0.5,
  align: 'center',
});

const MAX_FONT_NAME = 200;
const MAX_SIZE = 2000;
const COLOR = /^#(?:[0-9a-f]{6}|[0-9a-f]{8})$/i;
const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

// One checker per field: the value it keeps, or undefined to drop it.
const FIELDS = {
  font: (v) => (typeof v === 'string' && v.length <= MAX_FONT_NAME && !/["\\;{}\n\r]/.test(v) ? v.trim() : undefined),
  size: (v) => (isNum(v) && v > 0 && v <= MAX_SIZE ? v : undefined),
  bold: (v) => (typeof v === 'boolean' ? v : undefined),
  color: (v) => (typeof v === 'string' && COLOR.test(v) ? v.toLowerCase() : undefined),
  outline: (v) => (isNum(v) && v >= 0 && v <= MAX_SIZE ? v : undefined),
  outlineColor: (v) => (typeof v === 'string' && COLOR.test(v) ? v.toLowerCase() : undefined),
  box: (v) => (typeof v === 'boolean' ? v : undefined),
  boxColor: (v) => (typeof v === 'string' && COLOR.test(v) ? v.toLowerCase() : undefined),
  position: (v) => (TEXT_POSITIONS.includes(v) ? v : undefined),
  x: (v) => (isNum(v) ? Math.min(1, Math.max(0, v)) : undefined),
  y: (v) => (isNum(v) ? Math.min(1, Math.max(0, v)) : undefined),
  align: (v) => (TEXT_ALIGNS.includes(v) ? v : undefined),
};
export const TEXT_STYLE_FIELDS = Object.keys(FIELDS);

/**
 * The valid fields of a stored style (others and unknown keys dropped), or
 * null when nothing is left. A damaged field falls back to its default
 * instead of making the document unreadable.
 */
export function cleanTextStyle(style) {
  if (style === null || typeof style !== 'object' || Array.isArray(style)) return null;
  const out = {};
  for (const [key, check] of Object.entries(FIELDS)) {
    if (style[key] === undefined) continue;
    const v = check(style[key]);
    if (v !== undefined) out[key] = v;
  }
  return Object.keys(out).length ? out : null;
}

/** The style a clip draws with: the defaults, then its track's style, then its own. */
export function resolveTextStyle(trackStyle, clipStyle) {
  return { ...DEFAULT_TEXT_STYLE, ...(cleanTextStyle(trackStyle) ?? {}), ...(cleanTextStyle(clipStyle) ?? {}) };
}

/** The CSS font of a resolved style at `size` pixels. */
export function cssFont(style, size) {
  const families = (style.font ? [style.font, ...FALLBACK_FAMILIES] : FALLBACK_FAMILIES)
    .map((f) => (/^[a-z-]+$/.test(f) && f !== style.font ? f : `"${f}"`));
  return `${style.bold ? '600 ' : ''}${size}px ${families.join(', ')}`;
}

/**
 * Where the lines of `text` go on a w × h canvas: the pixel size, outline
 * width, the anchor x, each line's bottom y, and the box around them.
 * `measure(line)` answers a line's width in pixels. Pure; drawSubtitle paints it.
 */
export function textLayout(text, style, w, h, measure) {
  const s = { ...DEFAULT_TEXT_STYLE, ...style };
  const size = Math.round(s.size > 0 ? s.size : h * 0.055);
  const outline = s.outline ?? Math.max(2, size / 8);
  const lines = String(text).split('\n');
  const step = size * 1.2;
  const blockHeight = (lines.length - 1) * step + size;
  let lastBottom;
  if (s.position === 'top') lastBottom = h * 0.08 + blockHeight;
  else if (s.position === 'custom') lastBottom = s.y * h + blockHeight / 2;
  else lastBottom = h * 0.92;
  const margin = w * 0.05;
  let x;
  if (s.position === 'custom') x = s.x * w;
  else if (s.align === 'left') x = margin;
  else if (s.align === 'right') x = w - margin;
  else x = w / 2;
  const bottoms = lines.map((_, i) => lastBottom - (lines.length - 1 - i) * step);
  let box = null;
  if (s.box) {
    const pad = Math.round(size * 0.3);
    const widest = Math.max(0, ...lines.map((l) => measure(l)));
    const left = s.align === 'left' ? x : s.align === 'right' ? x - widest : x - widest / 2;
    box = [left - pad, lastBottom - blockHeight - pad, widest + 2 * pad, blockHeight + 2 * pad].map(Math.round);
  }
  return { size, outline, x, lines, bottoms, box, style: s };
}
