// Which plug-ins the editor offers where, and the texts it shows for them.
// Pure functions over catalogue entries and plug-in objects.
import { PluginConfigParser } from './sdk/config-parser.js';

// Clip-menu and panel captions for three of the plug-ins. The editor's locale
// tables hold the same keys and win when given (`translate`); these keep the
// menu right without them.
export const CAPTIONS = {
  zh: {
    clip_menu_ASR: '音频转字幕',
    clip_menu_GIF: '导出GIF动画',
    clip_menu_RMBG: '移除替换背景 ',
    AI_panel_ASR: '专业音频转字幕',
    AI_panel_GIF: '导出GIF动画',
  },
  en: {
    clip_menu_ASR: 'Audio to Subtitles',
    clip_menu_GIF: 'Export GIF',
    clip_menu_RMBG: 'Remove & replace background',
    AI_panel_ASR: 'Professional Audio to Subtitles',
    AI_panel_GIF: 'Export GIF',
  },
};

const CAPTION_SUFFIX = {
  'plugin-whisper': 'ASR',
  'plugin-gif': 'GIF',
  'plugin-rmbg': 'RMBG',
};

function caption(locale, key, translate) {
  return translate?.(key, locale) ?? CAPTIONS[locale]?.[key] ?? CAPTIONS.zh[key];
}

/**
 * Whether a plug-in of `pluginType` works on a clip whose media is of
 * `clipType`. "common" fits every clip; an audio plug-in also takes a video
 * clip, whose sound it works on.
 */
export function typeMatches(pluginType, clipType) {
  if (!clipType) return false;
  if (pluginType === 'common' || pluginType === clipType) return true;
  return pluginType === 'audio' && clipType === 'video';
}

/** The media type of a timeline clip: its own, its media's, or the media record's. */
export function clipType(clip, getMediaFile) {
  if (!clip) return null;
  if (clip.type) return clip.type;
  if (clip.media?.type) return clip.media.type;
  const uuid = clip.media?.media_uuid;
  if (!uuid || typeof getMediaFile !== 'function') return null;
  try {
    return getMediaFile(uuid)?.type ?? null;
  } catch {
    return null;
  }
}

/**
 * What the editor knows of a plug-in before its code is loaded: its
 * manifest (the catalogue as built carries it) merged the way the plug-in
 * object will merge it (the manifest's `name` becomes `title`), or null
 * when there is none or it is incomplete.
 */
export function describeEntry(entry) {
  if (!entry?.manifest) return null;
  const merged = PluginConfigParser.mergeConfig({ id: entry.package }, entry.manifest);
  return merged.title === undefined ? null : merged;
}

/** A registry item for a catalogue entry whose code is not loaded yet. */
export function listedItem(entry) {
  const { manifest, ...rest } = entry;
  return { entry: rest, manifest: describeEntry(entry), plugin: null, api: null, state: 'listed', error: '' };
}

/**
 * What is known of a plug-in: its loaded object, else (before its code is
 * loaded) the manifest the catalogue carried for it, else nothing.
 */
export function described(item) {
  return item.plugin ?? item.manifest ?? {};
}

// The manifest normally carries type and positions; a plug-in whose manifest
// could not be merged falls back to its catalogue entry.
export function positionsOf(item) {
  return described(item).displayPositions ?? item.entry.displayPositions ?? [];
}

export function typeOf(item) {
  return described(item).type ?? item.entry.type;
}

/**
 * Plug-ins (registry items {entry, manifest, plugin, state}) offered at
 * `position`: every "tools" plug-in; "property" and "clip_menu" ones only
 * when their type fits the clip's. Those not loaded yet are offered too
 * (opening one loads it); those that failed to load are left out.
 */
export function pluginsAt(items, position, type = null) {
  return items.filter(
    (item) =>
      item.state !== 'failed' &&
      positionsOf(item).includes(position) &&
      (position === 'tools' || typeMatches(typeOf(item), type)),
  );
}

/** The name shown on a button: the plug-in's name in the locale, its short caption, else the display name. */
export function displayName(item, locale) {
  const p = described(item);
  return p.localized?.[locale]?.name ?? p.i18n?.[locale] ?? p.title ?? item.entry.name ?? p.name ?? item.entry.package;
}

/** The one-line description in the locale (a tooltip). */
export function describe(item, locale) {
  const p = described(item);
  return p.localized?.[locale]?.description ?? p.description ?? item.entry.description ?? '';
}

/** `translate(key, locale)` answers the editor's text for a key, or undefined. */
export function clipMenuCaption(item, locale, translate) {
  const suffix = CAPTION_SUFFIX[item.plugin?.id ?? item.entry.package];
  return suffix ? caption(locale, 'clip_menu_' + suffix, translate) : displayName(item, locale);
}

/** The first title of a plug-in's popup (the plug-in may change it). */
export function panelTitle(item, locale, translate) {
  const suffix = CAPTION_SUFFIX[item.plugin?.id ?? item.entry.package];
  const key = suffix && 'AI_panel_' + suffix;
  const own = described(item).localized?.[locale]?.name;
  return own || (key && CAPTIONS.zh[key] && caption(locale, key, translate)) || displayName(item, locale);
}

/** The folder URL of a catalogue entry: its entry module's folder. */
export function packageBaseUrl(entry) {
  const path = entry.entry ?? `./assets/plugins/${entry.package}/index.js`;
  return path.slice(0, path.lastIndexOf('/'));
}

/** The application icon: the manifest's, resolved in the plug-in folder, else the catalogue's. */
export function iconUrl(item) {
  const fromManifest = PluginConfigParser.getIconUrl(packageBaseUrl(item.entry), described(item).icon?.app);
  return fromManifest || item.entry.icon || '';
}
