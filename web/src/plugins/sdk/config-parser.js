// Reading and merging a plug-in manifest (index.json, record IPluginConfig)
// and resolving the icon paths it names. Every plug-in entry carries its own
// copy of this file, so it depends on nothing but the language.

const REQUIRED_FIELDS = ['id', 'name', 'version', 'type', 'displayPositions', 'entry'];

export class PluginConfigParser {
  /** True when every required field is present; a field holding null counts as present. */
  static validate(config) {
    if (config === undefined || config === null) return false;
    for (const field of REQUIRED_FIELDS) {
      if (config[field] === undefined) {
        console.warn('[PluginConfigParser] 缺失必填字段: ' + field);
        return false;
      }
    }
    return true;
  }

  /** A manifest from JSON text or an object; null when it cannot be read or is incomplete. */
  static parse(data) {
    try {
      const config = typeof data === 'string' ? JSON.parse(data) : data;
      return PluginConfigParser.validate(config) ? config : null;
    } catch (error) {
      console.error('[PluginConfigParser] 解析插件配置失败:', error);
      return null;
    }
  }

  /**
   * Copies the manifest's fields onto the run-time plug-in object. The
   * manifest's `name` is the display name and becomes `title`, so `name` keeps
   * the plug-in's internal name. Null and undefined values are skipped; an
   * unreadable manifest leaves the object as it is.
   */
  static mergeConfig(runtimePlugin, rawConfig) {
    const config = PluginConfigParser.parse(rawConfig);
    if (config === null) return runtimePlugin;
    for (const [field, value] of Object.entries(config)) {
      if (value === null || value === undefined) continue;
      if (field === 'name') runtimePlugin.title = value;
      else runtimePlugin[field] = value;
    }
    return runtimePlugin;
  }

  /** The URL of an icon named relative to the plug-in folder at `pluginBaseUrl`. */
  static getIconUrl(pluginBaseUrl, iconPath) {
    if (!iconPath) return '';
    if (iconPath.startsWith('http') || iconPath.startsWith('data:')) return iconPath;
    const base = pluginBaseUrl.endsWith('/') ? pluginBaseUrl : pluginBaseUrl + '/';
    const rel = iconPath.startsWith('/') ? iconPath.slice(1) : iconPath;
    return base + rel;
  }
}
