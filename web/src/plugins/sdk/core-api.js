// The plug-in's side of the host contract: the IPluginCoreAPI handed to
// install(), kept module-wide, and the wrapper for direct host commands.
import { createLogger } from '../../log.js';

/** The host interface; null until the host has installed the plug-in. */
export let PluginCoreAPI = null;

export function setPluginCoreAPI(api) {
  PluginCoreAPI = api;
}

/**
 * Calls a host command by its full name with the arguments unchanged. Only
 * the commands the plug-in's manifest declares (`commands`) run; the host
 * refuses the rest. A failure is logged and rethrown so the caller can report
 * it in its own words.
 */
export async function pluginInvoke(command, args) {
  try {
    if (typeof PluginCoreAPI?.invoke !== 'function') throw new Error('没有可用的主程序接口');
    return await PluginCoreAPI.invoke(command, args);
  } catch (error) {
    createLogger('Plugin Invoke Error').error(command + ':', error);
    throw error;
  }
}
