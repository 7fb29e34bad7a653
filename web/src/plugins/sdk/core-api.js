// The plug-in's side of the host contract: the IPluginCoreAPI handed to
// install(), kept module-wide, and the wrapper for direct host commands.

/** The host interface; null until the host has installed the plug-in. */
export let PluginCoreAPI = null;

export function setPluginCoreAPI(api) {
  PluginCoreAPI = api;
}

/**
 * Calls a host command by its full name with the arguments unchanged. A
 * failure is logged and rethrown so the caller can report it in its own words.
 */
export async function pluginInvoke(command, args) {
  try {
    const bridge = typeof window === 'undefined' ? undefined : window.fennlow;
    if (typeof bridge?.invoke !== 'function') throw new Error('没有可用的主程序接口');
    return await bridge.invoke(command, args);
  } catch (error) {
    console.error('[Plugin Invoke Error] ' + command + ':', error);
    throw error;
  }
}
